/*
 * Keeps whole system pages keyed by CE, block and page, and ties each one to the NAND model. put
 * stores a copy, find returns it only while the NAND page still matches its leading bytes, and
 * prune drops every page that no longer matches. save and Load move the flags, block numbers and
 * pages through the state file; Load checks each record against the NAND geometry and fills a
 * fresh store first.
 */
#include "sim/SimLlfFirmwareSystemStore.h"

#include <algorithm>
#include <cstring>

namespace nalor::sim {

bool SimSystemStore::put(int ce, uint32_t block, uint32_t page, uint32_t area, const uint8_t* data, size_t length) {
    const uint64_t key = Key(ce, block, page);
    // When the store is full, a page already held under the same key can still be overwritten.
    if (pages_.size() >= kMaxPages && !pages_.count(key)) return false;
    SimSystemPage& stored = pages_[key];
    stored.area = area;
    stored.data.assign(data, data + std::min(length, kMaxPageBytes));
    return true;
}

const SimSystemPage* SimSystemStore::find(const SimNand& nand, int ce, uint32_t block, uint32_t page) const {
    if (!nand.validBlock(ce, block)) return nullptr;
    auto it = pages_.find(Key(ce, block, page));
    const std::vector<uint8_t>* held = nand.page(ce, block, page);
    // The NAND keeps only the page's first bytes, so these must be a prefix of the stored data; a
    // NAND page longer than the stored copy never matches.
    if (it == pages_.end() || !held || held->size() > it->second.data.size() ||
        !std::equal(held->begin(), held->end(), it->second.data.begin())) {
        return nullptr;
    }
    return &it->second;
}

void SimSystemStore::prune(const SimNand& nand) {
    for (auto it = pages_.begin(); it != pages_.end();) {
        // Key packs the CE above bit 40, the block in 24 bits from bit 16 and the page in the low
        // 16 bits.
        const int ce = int(it->first >> 40);
        const uint32_t block = uint32_t(it->first >> 16) & 0xFFFFFF;
        const uint32_t page = uint32_t(it->first & 0xFFFF);
        // erase returns the next element, so the loop advances either way.
        it = find(nand, ce, block, page) ? std::next(it) : pages_.erase(it);
    }
}

void SimSystemStore::save(SimStateWriter& out) const {
    // Bits 0, 1 and 2 hold the three flags, which is why Load rejects a flags byte above 7.
    out.u8(uint8_t((placed ? 1 : 0) | (groupsPlaced ? 2 : 0) | (hasParamPage ? 4 : 0)));
    for (uint16_t b : sBlocks) out.u16(b);
    for (uint16_t g : groups) out.u16(g);
    out.u16(paramPage);
    out.u32(uint32_t(pages_.size()));
    for (const auto& [key, page] : pages_) {  // ordered: the same state always gives the same file
        out.u64(key);
        out.u32(page.area);
        out.u32(uint32_t(page.data.size()));
        out.bytes(page.data.data(), page.data.size());
    }
}

bool SimSystemStore::Load(SimStateReader& in, const SimNand& nand, SimSystemStore& out, std::string& error) {
    SimSystemStore s;
    const uint8_t flags = in.u8();
    for (uint16_t& b : s.sBlocks) b = in.u16();
    for (uint16_t& g : s.groups) g = in.u16();
    s.paramPage = in.u16();
    const uint32_t count = in.u32();
    if (!in.ok() || flags > 7 || count > kMaxPages) {
        error = "the system-area section has a bad header";
        return false;
    }
    s.placed = flags & 1;
    s.groupsPlaced = flags & 2;
    s.hasParamPage = flags & 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t key = in.u64();
        const uint32_t area = in.u32();
        const uint32_t length = in.u32();
        const int ce = int(key >> 40);
        const uint32_t block = uint32_t(key >> 16) & 0xFFFFFF;
        // Checking length against the bytes remaining keeps a short file from reading past its
        // end; a repeated key is also rejected.
        if (!in.ok() || length > kMaxPageBytes || length > in.remaining() || !nand.validBlock(ce, block) ||
            (key & 0xFFFF) >= nand.pagesPerBlock() || s.pages_.count(key)) {
            error = "the system-area section has a bad page record";
            return false;
        }
        SimSystemPage& page = s.pages_[key];
        page.area = area;
        page.data.resize(length);
        in.bytes(page.data.data(), length);
    }
    out = std::move(s);
    return true;
}

}  // namespace nalor::sim
