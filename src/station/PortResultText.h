#pragma once
// The texts a port box shows when a run ends: the status text for a pass or a failure and the
// small result label.
#include <cstdint>
#include <string>
#include <string_view>

namespace nalor {

// "Err Code = 0x%02X" (self test: "Failed (SFT)! \r\nError code = 0x%02X"); with a location, the
// defect count for result 0x3F, the package line and the BE/CH/CE line.
std::string FailText(bool selfTest, int32_t errorCode, uint32_t errorLocation, uint8_t packageType);

// "LLF for self test mode OK!!" in self test; otherwise the serial and the disk size in MB and GB.
std::string PassText(bool selfTest, std::string_view serial, uint32_t maxLba);

// "0x%02X\n" then "Pass" for 0, "Error" otherwise.
std::string ResultLabel(int32_t errorCode);

// Bit 0 of the configuration's test mode: the run prepares the firmware's self test.
inline bool IsSelfTestMode(uint32_t testMode) { return (testMode & 1u) != 0; }

}  // namespace nalor
