#pragma once
// The NAND flash of a simulated drive: every CE's blocks with their erase counts and bad-block
// marks, and the pages programmed since the last erase. Per block only a few bytes are kept;
// page data is stored only for programmed pages. Not thread-safe; the owning drive locks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/SimDriveStateBytes.h"
#include "sim/SimNandPlan.h"

namespace nalor::sim {

class SimNand {
public:
    // Block flags.
    static constexpr uint8_t kFactoryBad = 0x01;    // marked bad by the flash maker
    static constexpr uint8_t kGrownBad = 0x02;      // marked bad after a failed erase or program
    static constexpr uint8_t kMarkOnLastPage = 0x04;  // where the mark sits (else on page 0)
    static constexpr uint8_t kEraseFails = 0x08;
    static constexpr uint8_t kProgramFails = 0x10;
    static constexpr uint8_t kHasData = 0x20;       // some page is programmed
    static constexpr size_t kMaxStoredPages = 65536;

    enum class Erase : uint8_t { Done, SkippedBad, Failed };

    SimNand() = default;
    // The flash of plan with its factory bad blocks and per-block faults, placed by seed.
    SimNand(const SimNandPlan& plan, uint64_t seed);

    int ceCount() const { return ces_; }
    int ceIndex(int be, int x) const;  // -1 when (BE, x) carries no CE
    uint32_t blocksPerCe() const { return blocksPerCe_; }
    uint32_t pagesPerBlock() const { return pagesPerBlock_; }
    uint32_t pageSize() const { return pageSize_; }
    bool validBlock(int ce, uint32_t block) const { return ce >= 0 && ce < ces_ && block < blocksPerCe_; }

    uint8_t flags(int ce, uint32_t block) const { return flags_[at(ce, block)]; }
    bool isBad(int ce, uint32_t block) const { return (flags(ce, block) & (kFactoryBad | kGrownBad)) != 0; }
    uint32_t eraseCount(int ce, uint32_t block) const { return eraseCounts_[at(ce, block)]; }
    // Changes whenever an erase count or a bad mark does, so that tables built from them know
    // when they are stale.
    uint64_t blockStateVersion() const { return blockStateVersion_; }
    // A marked block is left alone; a failing one turns bad.
    Erase erase(int ce, uint32_t block);
    // False when the block is bad, fails to program (it turns bad), or the page store is full.
    // Data beyond the page size is dropped.
    bool program(int ce, uint32_t block, uint32_t page, const uint8_t* data, size_t length);
    // nullptr for a page not programmed since its block's last erase.
    const std::vector<uint8_t>* page(int ce, uint32_t block, uint32_t page) const;
    size_t storedPages() const { return pages_.size(); }

    // State file section; Load replaces out only when the whole section reads well.
    void save(SimStateWriter& out) const;
    static bool Load(SimStateReader& in, SimNand& out, std::string& error);
    // Whether two flashes have the same shape (a state file fits this drive).
    bool sameShape(const SimNand& other) const;

private:
    size_t at(int ce, uint32_t block) const { return size_t(ce) * blocksPerCe_ + block; }
    static uint64_t Key(int ce, uint32_t block, uint32_t page) {
        return (uint64_t(uint32_t(ce)) << 40) | (uint64_t(block) << 16) | page;
    }
    void placeFactoryDefects(const SimNandPlan& plan, uint64_t seed);

    int ces_ = 0;
    uint8_t ceOfPosition_[kSimMaxBe][kSimMaxX] = {};  // CE index + 1, 0 = none
    uint32_t blocksPerCe_ = 0;
    uint32_t pagesPerBlock_ = 0;
    uint32_t pageSize_ = 0;
    std::vector<uint32_t> eraseCounts_;
    std::vector<uint8_t> flags_;
    uint64_t blockStateVersion_ = 0;
    std::unordered_map<uint64_t, std::vector<uint8_t>> pages_;
};

}  // namespace nalor::sim
