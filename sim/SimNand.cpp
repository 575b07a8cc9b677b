/*
 * Simulates the flash array. CEs get dense indices from the populated (BE, x) positions. Per-block
 * erase counts and flag bits live in flat vectors indexed through at(), and page contents live
 * sparsely in a map keyed by Key(ce, block, page). Failed erases and programs set kGrownBad and
 * bump blockStateVersion_, which the tool table caches use as part of their key. save writes the
 * whole state, and Load checks it and rebuilds kHasData from the stored pages.
 */
#include "sim/SimNand.h"

#include <algorithm>
#include <cstring>

#include "sim/SimRandom.h"

namespace nalor::sim {

// Positions are numbered 1, 2, 3, ... in BE-then-x order, and 0 means unpopulated. Random factory
// defects are placed before the plan's explicit marks, which are ORed on top.
SimNand::SimNand(const SimNandPlan& plan, uint64_t seed) {
    for (int be = 0; be < kSimMaxBe; ++be) {
        for (int x = 0; x < kSimMaxX; ++x) {
            if (plan.populated(be, x)) ceOfPosition_[be][x] = uint8_t(++ces_);
        }
    }
    blocksPerCe_ = plan.phyBlksPerChip();
    pagesPerBlock_ = plan.gangNum;
    // A gang spans two planes and, with both channels populated, two channels.
    pageSize_ = (1u << std::min<uint8_t>(plan.gangSizeShift, 24)) / (plan.word ? 4 : 2);
    eraseCounts_.assign(size_t(ces_) * blocksPerCe_, 0);
    flags_.assign(size_t(ces_) * blocksPerCe_, 0);
    placeFactoryDefects(plan, seed);
    auto mark = [&](const std::vector<SimNandBlockRef>& refs, uint8_t flag) {
        for (const SimNandBlockRef& ref : refs) {
            int ce = ceIndex(ref.at.be, ref.at.x);
            if (validBlock(ce, ref.block)) flags_[at(ce, ref.block)] |= flag;
        }
    };
    mark(plan.badBlocks, kFactoryBad);
    mark(plan.eraseFails, kEraseFails);
    mark(plan.programFails, kProgramFails);
}

// Each block takes exactly two draws in a fixed order: a factory-bad test against badBlockRate,
// then a coin for kMarkOnLastPage. Changing either draw or the loop order changes the defect
// layout for a given seed.
void SimNand::placeFactoryDefects(const SimNandPlan& plan, uint64_t seed) {
    SimRandom random(seed ^ 0x510E527FADE682D1ull);
    for (size_t i = 0; i < flags_.size(); ++i) {
        if (random.unit() < plan.badBlockRate) flags_[i] |= kFactoryBad;
        if (random.next() & 1) flags_[i] |= kMarkOnLastPage;
    }
    // Extra defects fall only on blocks not already factory bad. A count larger than the number of
    // good blocks marks every good block of that CE.
    for (const auto& [position, count] : plan.extraDefects) {
        int ce = ceIndex(position.be, position.x);
        if (ce < 0) continue;
        std::vector<uint32_t> good;
        for (uint32_t b = 0; b < blocksPerCe_; ++b) {
            if (!(flags_[at(ce, b)] & kFactoryBad)) good.push_back(b);
        }
        // A partial shuffle picks count distinct good blocks.
        uint32_t n = std::min<uint32_t>(count, uint32_t(good.size()));
        // For 5 good blocks, step i = 0 swaps a random one of indices 0..4 to the front, and step
        // i = 1 picks from 1..4. So no block is chosen twice.
        for (uint32_t i = 0; i < n; ++i) {
            size_t j = i + size_t(random.next() % (good.size() - i));
            std::swap(good[i], good[j]);
            flags_[at(ce, good[i])] |= kFactoryBad;
        }
    }
}

// Returns -1 for a position outside the array or an unpopulated one, whose stored 0 becomes -1.
int SimNand::ceIndex(int be, int x) const {
    if (be < 0 || be >= kSimMaxBe || x < 0 || x >= kSimMaxX) return -1;
    return int(ceOfPosition_[be][x]) - 1;
}

// Bad blocks are skipped without touching the version. A block flagged to fail becomes grown bad
// and keeps its erase count and pages. A successful erase counts up and drops the block's stored
// pages.
SimNand::Erase SimNand::erase(int ce, uint32_t block) {
    uint8_t& f = flags_[at(ce, block)];
    if (f & (kFactoryBad | kGrownBad)) return Erase::SkippedBad;
    ++blockStateVersion_;
    if (f & kEraseFails) {
        f |= kGrownBad;
        return Erase::Failed;
    }
    ++eraseCounts_[at(ce, block)];
    if (f & kHasData) {
        for (uint32_t p = 0; p < pagesPerBlock_; ++p) pages_.erase(Key(ce, block, p));
        f &= uint8_t(~kHasData);
    }
    return Erase::Done;
}

// Refuses pages past the block, bad blocks, and a new page once kMaxStoredPages are held.
// Rewriting an existing key is still allowed. Data longer than pageSize_ is truncated. An
// already-written page is not refused here; stepWritePage checks that first.
bool SimNand::program(int ce, uint32_t block, uint32_t page, const uint8_t* data, size_t length) {
    uint8_t& f = flags_[at(ce, block)];
    if (page >= pagesPerBlock_ || (f & (kFactoryBad | kGrownBad))) return false;
    if (f & kProgramFails) {
        f |= kGrownBad;
        ++blockStateVersion_;
        return false;
    }
    const uint64_t key = Key(ce, block, page);
    if (pages_.size() >= kMaxStoredPages && !pages_.count(key)) return false;
    std::vector<uint8_t>& stored = pages_[key];
    stored.assign(data, data + std::min<size_t>(length, pageSize_));
    f |= kHasData;
    return true;
}

// The kHasData flag lets blocks with no stored pages answer without a map lookup.
const std::vector<uint8_t>* SimNand::page(int ce, uint32_t block, uint32_t page) const {
    if (!(flags(ce, block) & kHasData)) return nullptr;
    auto it = pages_.find(Key(ce, block, page));
    return it == pages_.end() ? nullptr : &it->second;
}

// Compares only geometry and the CE map, not flags, counts or page contents.
bool SimNand::sameShape(const SimNand& other) const {
    return ces_ == other.ces_ && blocksPerCe_ == other.blocksPerCe_ && pagesPerBlock_ == other.pagesPerBlock_ &&
           pageSize_ == other.pageSize_ && std::memcmp(ceOfPosition_, other.ceOfPosition_, sizeof ceOfPosition_) == 0;
}

// Layout: the CE map bytes, three geometry words, then per block a 32-bit erase count and a flags
// byte (5 bytes each). After that come the page count and records of key, length and bytes, in
// ascending key order.
void SimNand::save(SimStateWriter& out) const {
    out.bytes(&ceOfPosition_[0][0], sizeof ceOfPosition_);
    out.u32(blocksPerCe_);
    out.u32(pagesPerBlock_);
    out.u32(pageSize_);
    for (size_t i = 0; i < flags_.size(); ++i) {
        out.u32(eraseCounts_[i]);
        out.u8(flags_[i]);
    }
    std::vector<uint64_t> keys;
    keys.reserve(pages_.size());
    for (const auto& entry : pages_) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());  // the same state always gives the same file
    out.u32(uint32_t(keys.size()));
    for (uint64_t key : keys) {
        const std::vector<uint8_t>& data = pages_.at(key);
        out.u64(key);
        out.u32(uint32_t(data.size()));
        out.bytes(data.data(), data.size());
    }
}

// Everything is built into a local object and moved into out only on success, so out is left
// unchanged by any error.
bool SimNand::Load(SimStateReader& in, SimNand& out, std::string& error) {
    SimNand n;
    if (!in.bytes(&n.ceOfPosition_[0][0], sizeof n.ceOfPosition_)) {
        error = "the flash section is truncated";
        return false;
    }
    // The position map must number the CEs 1, 2, 3, ... in position order.
    for (int be = 0; be < kSimMaxBe; ++be) {
        for (int x = 0; x < kSimMaxX; ++x) {
            if (uint8_t v = n.ceOfPosition_[be][x]; v != 0) {
                if (v != n.ces_ + 1) {
                    error = "the flash section has a bad CE map";
                    return false;
                }
                ++n.ces_;
            }
        }
    }
    n.blocksPerCe_ = in.u32();
    n.pagesPerBlock_ = in.u32();
    n.pageSize_ = in.u32();
    if (!in.ok() || n.blocksPerCe_ > 0xFFFF || n.pagesPerBlock_ > 0xFFFF || n.pageSize_ > (1u << 24)) {
        error = "the flash section has a bad geometry";
        return false;
    }
    const size_t blocks = size_t(n.ces_) * n.blocksPerCe_;
    // Checking 5 bytes per block against what remains stops a corrupt header from sizing the
    // vectors beyond the data actually present.
    if (blocks * 5 > in.remaining()) {
        error = "the flash section is truncated";
        return false;
    }
    n.eraseCounts_.resize(blocks);
    n.flags_.resize(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        n.eraseCounts_[i] = in.u32();
        n.flags_[i] = uint8_t(in.u8() & ~kHasData);  // set again from the pages below
    }
    const uint32_t pageCount = in.u32();
    if (!in.ok() || pageCount > kMaxStoredPages) {
        error = "the flash section has a bad page count";
        return false;
    }
    for (uint32_t i = 0; i < pageCount; ++i) {
        const uint64_t key = in.u64();
        const uint32_t length = in.u32();
        // Decodes the key as CE in bits 40 and up, block in bits 16-39 and page in bits 0-15. For
        // example, 0x0000010000050003 is CE 1, block 5, page 3.
        const int ce = int(key >> 40);
        const uint32_t block = uint32_t(key >> 16) & 0xFFFFFF;
        const uint32_t page = uint32_t(key & 0xFFFF);
        // Rejects overlong pages, pages past the block, unknown CEs or blocks, and a key already
        // read, so each page record is unique.
        if (!in.ok() || length > n.pageSize_ || length > in.remaining() || !n.validBlock(ce, block) ||
            page >= n.pagesPerBlock_ || n.pages_.count(key)) {
            error = "the flash section has a bad page record";
            return false;
        }
        std::vector<uint8_t>& data = n.pages_[key];
        data.resize(length);
        in.bytes(data.data(), length);
        n.flags_[n.at(ce, block)] |= kHasData;
    }
    out = std::move(n);
    return true;
}

}  // namespace nalor::sim
