#pragma once
// The 512-byte vendor command sector written to the command block.
#include <array>
#include <cstddef>
#include <cstdint>

namespace nalor {

using CommandSector = std::array<uint8_t, 512>;

// "R\033D\033D\033Y\033+<T\033R\033T\033": marks a sector as a vendor command.
inline constexpr std::array<uint8_t, 16> kCommandSignature = {0x52, 0x1B, 0x44, 0x1B, 0x44, 0x1B, 0x59, 0x1B,
                                                              0x2B, 0x3C, 0x54, 0x1B, 0x52, 0x1B, 0x54, 0x1B};

namespace sector_offset {
inline constexpr size_t kAddress = 16;  // 32-bit little-endian
inline constexpr size_t kCount = 22;    // 16-bit little-endian
inline constexpr size_t kParamA = 24;
inline constexpr size_t kOpcode = 25;
inline constexpr size_t kParamB = 26;
inline constexpr size_t kParamC = 27;
inline constexpr size_t kParamD = 28;
}  // namespace sector_offset

// Zeroes the sector, then writes the signature and the fields.
void BuildCommandSector(CommandSector& sector, uint32_t address, uint16_t count, uint8_t paramA, uint8_t opcode,
                        uint8_t paramB = 0, uint8_t paramC = 0, uint8_t paramD = 0);

}  // namespace nalor
