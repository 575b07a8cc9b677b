#pragma once
// Vendor command opcodes (command sector byte 25).
#include <cstdint>

namespace nalor {

inline constexpr uint8_t kOpWriteMemoryDram = 0xE0;
inline constexpr uint8_t kOpWriteMemorySram = 0xE1;
inline constexpr uint8_t kOpLowLevelFormat = 0xE2;
inline constexpr uint8_t kOpWriteAbs = 0xE3;
inline constexpr uint8_t kOpEraseAbs = 0xE4;
inline constexpr uint8_t kOpEraseAll = 0xE5;
inline constexpr uint8_t kOpWriteHeader = 0xE6;
inline constexpr uint8_t kOpWriteUBlock = 0xE7;
inline constexpr uint8_t kOpJump = 0xE9;
inline constexpr uint8_t kOpVcmd = 0xEA;
inline constexpr uint8_t kOpReadFirmwareInfo = 0xEB;  // firmware version, capacity, flash IDs
inline constexpr uint8_t kOpReadMemoryDram = 0xEC;
inline constexpr uint8_t kOpReadMemorySram = 0xED;
inline constexpr uint8_t kOpReadAbs = 0xEF;
inline constexpr uint8_t kOpReadHeader = 0xF0;
inline constexpr uint8_t kOpReadUBlock = 0xF1;

// Parameter A of Read Firmware Version or Capacity.
inline constexpr uint8_t kInfoRomVersion = 0;
inline constexpr uint8_t kInfoFirmware1 = 1;
inline constexpr uint8_t kInfoRamVersion = 2;
inline constexpr uint8_t kInfoFlashIds = 3;

}  // namespace nalor
