/*
 * Produces the DRAM and SRAM test data. next advances a xorshift32 state with shifts 13, 17 and 5.
 * fill stores one value per 4 bytes. SeedFor mixes the tick and the port through two
 * multiply-and-shift rounds.
 */
#include "llf/DramTestPattern.h"

#include "platform/Bytes.h"

namespace nalor {

DramTestPattern::DramTestPattern(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}

uint32_t DramTestPattern::next() {
    uint32_t x = state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_ = x;
    return x;
}

void DramTestPattern::fill(SectorBuffer& sector) {
    for (size_t i = 0; i < sector.size(); i += 4) PutLe32(sector.data() + i, next());
}

uint32_t DramTestPattern::SeedFor(uint32_t tick, int32_t portIndex) {
    uint32_t x = tick ^ (uint32_t(portIndex) * 0x9E3779B9u);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

}  // namespace nalor
