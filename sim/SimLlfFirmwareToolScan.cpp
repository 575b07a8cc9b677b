// Defect scans of the tools (0x4B, the list after 0x18, 0x1A) and the ODBT table build (0x34,
// 0x35) that turns a table the host sends into the page an ODBT block carries.
#include <algorithm>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"
#include "sim/SimLlfFirmwareTool.h"

namespace nalor::sim {
namespace {

constexpr uint32_t kTableRefused = 1;

}  // namespace

void SimLlfFirmware::publishDefectList(SimFirmwareContext& context, int ce) {
    entries_.clear();
    const uint8_t* seen = scanned_.data() + size_t(ce) * nand_.blocksPerCe();
    for (uint32_t b = 0; b < nand_.blocksPerCe() && entries_.size() < kSimMaxOdbtEntries + 1; ++b) {
        if (seen[b]) entries_.push_back(uint16_t(b));
    }
    image_.fill(0xFF);
    PutBe16(&image_[0], uint16_t(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) PutBe16(&image_[2 + 2 * i], entries_[i]);
    ReverseWords(image_.data(), image_.size());
    context.memory().write(kSimDefectList, image_.data(), image_.size());
}

// [1] = count << 16 | start; sub-code 0 or 1. Every block of the range is erased; one that is
// marked or fails to erase is a defect. The result's high half counts the CE's defects so far.
void SimLlfFirmware::stepTestScan(SimFirmwareContext& context, uint32_t stepWord) {
    const int ce = stepCe(stepWord);
    const uint32_t range = context.mailbox(1);
    const uint32_t start = range & 0xFFFF;
    const uint32_t end = std::min<uint32_t>(start + (range >> 16), nand_.blocksPerCe());
    if (ce < 0) {
        context.finishStep(1);
        return;
    }
    uint8_t* seen = scanned_.data() + size_t(ce) * nand_.blocksPerCe();
    uint32_t& found = scannedCount_[size_t(ce)];
    for (uint32_t b = start; b < end; ++b) {
        if (seen[b]) continue;
        if (nand_.isBad(ce, b) || nand_.erase(ce, b) != SimNand::Erase::Done) {
            seen[b] = 1;
            ++found;
        }
    }
    publishDefectList(context, ce);
    context.finishStep(std::min<uint32_t>(found, 0xFFFF) << 16);
}

// The tools close a chip's scan: the next chip starts with an empty list.
void SimLlfFirmware::stepCloseChipScan(SimFirmwareContext& context) {
    std::fill(scanned_.begin(), scanned_.end(), uint8_t(0));
    std::fill(scannedCount_.begin(), scannedCount_.end(), 0u);
    context.finishStep(0);
}

// [1] = address of a 1024-byte ODBT table, as an ODBT file holds it or in controller word
// order. Answers 0 when it is a table (count 1 to 510, ascending blocks), else 1.
void SimLlfFirmware::stepTableTake(SimFirmwareContext& context) {
    uint8_t table[1024];
    context.memory().read(context.mailbox(1), table, sizeof table);
    tableValid_ = DecodeOdbtTable(table, false, tableTag_, tableTaken_) ||
                  DecodeOdbtTable(table, true, tableTag_, tableTaken_);
    if (!tableValid_) tableTaken_.clear();
    context.finishStep(tableValid_ ? 0 : kTableRefused);
}

// [1] = address: the table of step 0x34 as the page of an ODBT block, ready for step 0x37. A
// table without a tag of its own gets the drive's.
void SimLlfFirmware::stepTableBuild(SimFirmwareContext& context) {
    if (!tableValid_) {
        context.finishStep(kTableRefused);
        return;
    }
    const uint16_t tag = tableTag_ != 0 && tableTag_ != 0xFFFF ? tableTag_ : tag_;
    const std::vector<uint8_t> page = EncodeOdbtPage(tag, tableTaken_);
    context.memory().write(context.mailbox(1), page.data(), page.size());
    context.finishStep(0);
}

}  // namespace nalor::sim
