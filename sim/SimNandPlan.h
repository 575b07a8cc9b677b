#pragma once
// What the flash of a simulated drive is and how its LLF firmware misbehaves: the geometry the
// firmware reports, the factory defects, whether the ODBTs are already programmed, and the
// faults chosen by profile keys (listed in SimProfile.h). Positions are (BE, x) with
// x = 2 x CE + channel, as the mailbox steps address them.
#include <array>
#include <cstdint>
#include <vector>

namespace nalor::sim {

inline constexpr int kSimMaxBe = 4;
inline constexpr int kSimMaxX = 8;  // 4 CEs per channel, 2 channels

struct SimNandPosition {
    uint8_t be = 0;
    uint8_t x = 0;
};

// A block of one CE, for per-block faults and extra bad blocks.
struct SimNandBlockRef {
    SimNandPosition at;
    uint32_t block = 0;
};

// A page of one CE.
struct SimNandPageRef {
    SimNandPosition at;
    uint32_t block = 0;
    uint32_t page = 0;
};

// Faults and states the engineering tools meet (SimLlfFirmwareTool*.cpp).
struct SimToolFaultPlan {
    bool sBlockLost = false;                  // step 0x41 finds no S block
    std::vector<SimNandPosition> odbtMissing;  // the ODBT search of these CEs finds nothing
    std::vector<SimNandPosition> odbtNoSelf;   // their ODBT image does not list its own block
    std::vector<SimNandBlockRef> newDefects;   // blocks merged into the ODBT's page-1 table
    std::vector<SimNandBlockRef> laterBad;     // blocks gone bad after the format
    std::vector<SimNandPageRef> readFails;     // pages that fail to read (step 0x36)
    uint32_t runtimeBusy = 0;                  // step 0x4D answers not ready this often
    bool runtimeBusyAlways = false;
    uint32_t selfTestError = 0;                // the result record the self test leaves
    uint32_t selfTestSubError = 0;
};

struct SimNandPlan {
    // Geometry of the flash, as steps 0x04 to 0x06 report it.
    uint8_t beNum = 2;
    uint8_t chip = 4;           // CEs per channel
    uint8_t word = 1;           // both channels carry flash
    uint8_t dieLimit = 2;       // dies per CE; 0 reports no die
    uint8_t cePerPkg = 2;
    uint8_t mpFactor = 1;
    uint16_t phyBlksPerDie = 4152;
    uint16_t gangNum = 256;     // pages per block
    uint8_t gangSizeShift = 16;
    uint8_t bankNum = 8;
    uint16_t groupNum = 2076;   // groups per bank: two planes
    uint8_t part = 4;
    uint8_t dramPreserveGroupNum = 32;
    uint16_t dramPreserveInterval = 16;
    uint8_t bufSplitNum = 4;
    uint8_t replaceMode = 0;
    uint16_t groupPreserveNum = 8;
    uint16_t eraseDelay = 10;   // ms
    uint32_t dramMib = 64;
    std::array<uint8_t, 5> flashId{0x5A, 0x3C, 0x98, 0x92, 0x76};
    uint8_t interfaceBit = 0;   // bit 1 of controller word 0xFFFCE0F8

    // Factory state.
    double badBlockRate = 0.004;  // per block, placed by seed
    bool odbtBuilt = false;       // every CE's ODBT already programmed (a drive formatted once)
    std::vector<std::pair<SimNandPosition, uint32_t>> extraDefects;  // N more bad blocks on a CE
    std::vector<SimNandBlockRef> badBlocks;                          // a marked block

    // Faults.
    std::vector<SimNandPosition> resetFails;  // x holds the CE index here (step 0x0D reports CEs)
    std::vector<SimNandPosition> wrongIds;
    uint32_t odbtRetryReads = 0;              // the first N ODBT reads answer status 0x28
    std::vector<std::pair<SimNandPosition, uint16_t>> odbtTags;
    std::array<bool, 256> hangSteps{};        // steps that never clear gulLLFtrans[0]
    std::vector<SimNandBlockRef> eraseFails;
    std::vector<SimNandBlockRef> programFails;
    bool ddrInitFails = false;
    bool dramCheckFails = false;
    SimToolFaultPlan tools;

    uint32_t phyBlksPerChip() const { return uint32_t(dieLimit) * phyBlksPerDie; }
    // Whether (BE, x) carries a CE of this flash.
    bool populated(int be, int x) const {
        return be >= 0 && be < beNum && x >= 0 && x < 2 * chip && x < kSimMaxX && ((x & 1) == 0 || word != 0);
    }
};

}  // namespace nalor::sim
