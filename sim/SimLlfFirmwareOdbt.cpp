// ODBT steps: 0x15 search, 0x16 place, 0x17 read, 0x18 defect scan, 0x19 program.
#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"

namespace nalor::sim {
namespace {

constexpr uint8_t kOdbtMagic[4] = {'O', 'D', 'B', 'T'};
constexpr size_t kOdbtHeader = 8;

uint32_t Checksum(const uint8_t* data, size_t length) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace

std::vector<uint8_t> SimLlfFirmware::EncodeOdbtPage(uint16_t tag, const std::vector<uint16_t>& entries) {
    std::vector<uint8_t> page(kOdbtHeader + 2 * entries.size() + 4);
    std::memcpy(page.data(), kOdbtMagic, 4);
    PutLe16(&page[4], tag);
    PutLe16(&page[6], uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) PutLe16(&page[kOdbtHeader + 2 * i], entries[i]);
    PutLe32(&page[page.size() - 4], Checksum(page.data(), page.size() - 4));
    return page;
}

bool SimLlfFirmware::DecodeOdbtPage(const std::vector<uint8_t>* page, uint16_t& tag, std::vector<uint16_t>& entries) {
    if (!page || page->size() < kOdbtHeader + 4 || std::memcmp(page->data(), kOdbtMagic, 4) != 0) return false;
    const uint8_t* p = page->data();
    const size_t n = GetLe16(p + 6);
    if (n > kSimMaxOdbtEntries || page->size() != kOdbtHeader + 2 * n + 4) return false;
    if (GetLe32(p + page->size() - 4) != Checksum(p, page->size() - 4)) return false;
    tag = GetLe16(p + 4);
    entries.clear();
    for (size_t i = 0; i < n; ++i) entries.push_back(GetLe16(p + kOdbtHeader + 2 * i));
    return true;
}

bool SimLlfFirmware::window(uint32_t param, uint32_t& base, uint32_t& top) const {
    top = std::min<uint32_t>(param & 0xFFFF, nand_.blocksPerCe());
    const uint32_t size = std::min<uint32_t>(param >> 16, top);
    base = top - size;
    return size > 1;
}

int SimLlfFirmware::findOdbt(int ce, uint32_t base, uint32_t top, uint16_t& tag, std::vector<uint16_t>& entries) const {
    for (uint32_t b = top; b-- > base + 1;) {
        if (DecodeOdbtPage(nand_.page(ce, b, 0), tag, entries)) return int(b);
    }
    return -1;
}

// The highest block of the window that erases well.
int SimLlfFirmware::placeOdbt(int ce, uint32_t base, uint32_t top) {
    for (uint32_t b = top; b-- > base + 1;) {
        if (!nand_.isBad(ce, b) && nand_.erase(ce, b) == SimNand::Erase::Done) return int(b);
    }
    return -1;
}

bool SimLlfFirmware::programOdbt(int ce, uint32_t block, uint16_t tag, const std::vector<uint16_t>& entries) {
    if (entries.size() > kSimMaxOdbtEntries) return false;
    if (nand_.erase(ce, block) != SimNand::Erase::Done) return false;
    const std::vector<uint8_t> page = EncodeOdbtPage(tag, entries);
    return nand_.program(ce, block, 0, page.data(), page.size());
}

// A drive formatted once: every CE carries an ODBT listing its marked blocks and itself.
void SimLlfFirmware::prebuildOdbts() {
    const uint32_t top = nand_.blocksPerCe();
    const uint32_t base = top > 64 ? top - 64 : 0;
    for (int be = 0; be < kSimMaxBe; ++be) {
        for (int x = 0; x < kSimMaxX; ++x) {
            const int ce = nand_.ceIndex(be, x);
            if (ce < 0) continue;
            for (int block = placeOdbt(ce, base, top); block >= 0; block = placeOdbt(ce, base, uint32_t(block))) {
                std::vector<uint16_t> entries;
                for (uint32_t b = 0; b < top; ++b) {
                    if (nand_.isBad(ce, b) || b == uint32_t(block)) entries.push_back(uint16_t(b));
                }
                if (programOdbt(ce, uint32_t(block), tagFor(be, x), entries)) break;
            }
        }
    }
}

void SimLlfFirmware::stepSearchOdbt(SimFirmwareContext& context, uint32_t stepWord) {
    const int ce = stepCe(stepWord);
    const int index = TableIndex(int((stepWord >> 8) & 0xFF), int((stepWord >> 16) & 0xFF));
    uint32_t base = 0, top = 0;
    const bool usable = window(context.mailbox(1), base, top);
    uint16_t tag = 0;
    const int block = ce >= 0 && usable ? findOdbt(ce, base, top, tag, entries_) : -1;
    if (index < kSimTableEntries) {
        odbtBlocks_[size_t(index)] = block >= 0 ? uint32_t(block) : 0;
        defectCounts_[size_t(index)] = block >= 0 ? uint32_t(entries_.size()) : 0;
        publishTables(context);
    }
    context.finishStep(block >= 0 ? uint32_t(block) : base);
}

void SimLlfFirmware::stepPlaceOdbt(SimFirmwareContext& context, uint32_t stepWord) {
    const int ce = stepCe(stepWord);
    const int index = TableIndex(int((stepWord >> 8) & 0xFF), int((stepWord >> 16) & 0xFF));
    uint32_t base = 0, top = 0;
    const bool usable = window(context.mailbox(1), base, top);
    const int block = ce >= 0 && usable ? placeOdbt(ce, base, top) : -1;
    if (index < kSimTableEntries) {
        odbtBlocks_[size_t(index)] = block >= 0 ? uint32_t(block) : 0;
        defectCounts_[size_t(index)] = 0;
        publishTables(context);
    }
    context.finishStep(block >= 0 ? uint32_t(block) : base);
}

void SimLlfFirmware::stepReadOdbt(SimFirmwareContext& context, uint32_t stepWord) {
    const int ce = stepCe(stepWord);
    const uint32_t block = context.mailbox(1) & 0xFFFF;
    if (odbtRetryLeft_ > 0) {
        --odbtRetryLeft_;
        context.setMailbox(2, 0);
        context.finishStep(kSimOdbtStatusRetry);
        return;
    }
    uint16_t tag = 0;
    if (!nand_.validBlock(ce, block) || !DecodeOdbtPage(nand_.page(ce, block, 0), tag, entries_)) {
        context.setMailbox(2, 0);
        context.finishStep(kSimOdbtStatusUnreadable);
        return;
    }
    // The image: big-endian 16-bit words, the count first and the tag as the trailer word 511.
    image_.fill(0);
    PutBe16(&image_[0], uint16_t(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) PutBe16(&image_[2 + 2 * i], entries_[i]);
    PutBe16(&image_[1022], tag);
    ReverseWords(image_.data(), image_.size());
    context.memory().write(kSimOdbtImage, image_.data(), image_.size());
    const int index = TableIndex(int((stepWord >> 8) & 0xFF), int((stepWord >> 16) & 0xFF));
    if (index < kSimTableEntries) {
        odbtBlocks_[size_t(index)] = block;
        defectCounts_[size_t(index)] = uint32_t(entries_.size());
        publishTables(context);
    }
    context.setMailbox(2, tag);
    context.finishStep(0);
}

// Result: the high half counts the marked blocks found on this CE since its last ODBT program;
// a non-zero low half is a failure (1: no such CE, 2: method 2 without step 0x12, 3: range).
void SimLlfFirmware::stepScanDefects(SimFirmwareContext& context, uint32_t stepWord) {
    const int ce = stepCe(stepWord);
    const uint32_t range = context.mailbox(1);
    const uint32_t start = range & 0xFFFF;
    const uint32_t count = range >> 16;
    if (ce < 0) {
        context.finishStep(1);
        return;
    }
    uint32_t& found = scannedCount_[size_t(ce)];
    if ((stepWord & 0x01000000) && !scanOpen_) {
        context.finishStep(found << 16 | 2);
        return;
    }
    if (start + count > nand_.blocksPerCe()) {
        context.finishStep(found << 16 | 3);
        return;
    }
    uint8_t* seen = scanned_.data() + size_t(ce) * nand_.blocksPerCe();
    for (uint32_t b = start; b < start + count; ++b) {
        if (!seen[b] && nand_.isBad(ce, b)) {
            seen[b] = 1;
            ++found;
        }
    }
    context.finishStep(std::min<uint32_t>(found, 0xFFFF) << 16);
}

// Programs the ODBT of a CE into the block of the firmware's table, from the defect scans.
void SimLlfFirmware::stepProgramOdbt(SimFirmwareContext& context, uint32_t stepWord) {
    const int be = int((stepWord >> 8) & 0xFF);
    const int x = int((stepWord >> 16) & 0xFF);
    const int ce = stepCe(stepWord);
    const int index = TableIndex(be, x);
    const uint32_t top = std::min<uint32_t>(geometry_.phyBlksPerChip, nand_.blocksPerCe());
    const uint32_t base = top > 64 ? top - 64 : 0;
    if (ce < 0 || index >= kSimTableEntries) {
        context.finishStep(0);
        return;
    }
    const uint32_t block = odbtBlocks_[size_t(index)] & 0xFFFF;
    if (block <= base || block >= top) {
        context.finishStep(0);
        return;
    }
    entries_.clear();
    const uint8_t* seen = scanned_.data() + size_t(ce) * nand_.blocksPerCe();
    for (uint32_t b = 0; b < nand_.blocksPerCe() && entries_.size() <= kSimMaxOdbtEntries; ++b) {
        if (seen[b] || b == block) entries_.push_back(uint16_t(b));
    }
    if (!programOdbt(ce, block, tagFor(be, x), entries_)) {
        context.finishStep(0);
        return;
    }
    defectCounts_[size_t(index)] = uint32_t(entries_.size());
    publishTables(context);
    std::fill_n(scanned_.data() + size_t(ce) * nand_.blocksPerCe(), nand_.blocksPerCe(), uint8_t(0));
    scannedCount_[size_t(ce)] = 0;
    context.finishStep(1);
}

}  // namespace nalor::sim
