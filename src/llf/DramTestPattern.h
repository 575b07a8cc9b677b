#pragma once
// The random sectors of the DRAM and SRAM tests: a small 32-bit generator (xorshift32),
// seeded per run so that ports and runs write different data.
#include <cstdint>

#include "transport/ScsiTransfer.h"

namespace nalor {

class DramTestPattern {
public:
    // A zero seed is replaced, since xorshift would stay at zero.
    explicit DramTestPattern(uint32_t seed);
    uint32_t next();
    // 128 words, each stored little-endian.
    void fill(SectorBuffer& sector);

    // A run's seed from its start tick and port, mixed so that nearby values differ widely.
    static uint32_t SeedFor(uint32_t tick, int32_t portIndex);

private:
    uint32_t state_;
};

}  // namespace nalor
