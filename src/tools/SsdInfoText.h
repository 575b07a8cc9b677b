#pragma once
// The SSD information report's text pieces that depend on values alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nalor {

// "    Used Time = ..." in the seconds, minutes or hours form.
std::string UsedTimeLine(uint32_t usedMs);
// The flash ini line's text after "    Flash Ini file: " (ends in "\n").
std::string FlashIniText(uint16_t unique);
// The DRAM ini line's text after "    Dram Ini file: ".
std::string DramIniText(uint16_t unique);
// "Flash ID = ..." with the package and the flash kind.
std::string FlashIdLine(const std::array<uint8_t, 5>& id, uint8_t cePerPackage, uint16_t runTimeAttr);
// A text field up to its first NUL byte or its full size.
std::string FieldText(const uint8_t* field, size_t size);

}  // namespace nalor
