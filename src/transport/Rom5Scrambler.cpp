/*
 * Scrambles a 512-byte command sector with a 16-bit key by an XOR pass followed by a swap pass.
 * Unscrambling runs the same passes in reverse order, which undoes them because each pass is its
 * own inverse.
 */
#include "transport/Rom5Scrambler.h"

#include <cstddef>
#include <utility>

namespace nalor {
namespace {

void XorWords(std::array<uint8_t, 512>& sector, uint16_t key) {
    const uint8_t lo = uint8_t(key), hi = uint8_t(key >> 8);
    for (size_t i = 0; i < sector.size(); i += 2) {
        sector[i] ^= lo;
        sector[i + 1] ^= hi;
    }
}

// Its own inverse.
void Exchange(std::array<uint8_t, 512>& sector, uint16_t key) {
    // Key bit 0 alone picks the swap; 512 divides by 4, so i + 3 stays in range.
    if (key & 1) {
        for (size_t i = 0; i < sector.size(); i += 4) {
            std::swap(sector[i], sector[i + 2]);
            std::swap(sector[i + 1], sector[i + 3]);
        }
    } else {
        for (size_t i = 0; i < sector.size(); i += 2) std::swap(sector[i], sector[i + 1]);
    }
}

}  // namespace

void ScrambleSector(std::array<uint8_t, 512>& sector, uint16_t key) {
    XorWords(sector, key);
    Exchange(sector, key);
}

void UnscrambleSector(std::array<uint8_t, 512>& sector, uint16_t key) {
    Exchange(sector, key);
    XorWords(sector, key);
}

}  // namespace nalor
