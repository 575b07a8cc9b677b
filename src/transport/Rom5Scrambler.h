#pragma once
// Scrambling of command sectors for the ROM-5 controller with its 16-bit session key.
#include <array>
#include <cstdint>

namespace nalor {

// XORs every little-endian 16-bit word with key, then swaps the words of each pair (key bit 0
// set) or the bytes of each word (key bit 0 clear).
void ScrambleSector(std::array<uint8_t, 512>& sector, uint16_t key);
// The inverse of ScrambleSector.
void UnscrambleSector(std::array<uint8_t, 512>& sector, uint16_t key);

}  // namespace nalor
