/*
 * Runs the firmware steps of the defect tools on a port slot. It sets a chip's scan marker, runs
 * the mark scan and the test scan over a block range in fixed-size chunks, and reads back the
 * defect list the firmware gathered. Scan failures record error 63 with an errorLocation packed by
 * ScanLocation, and DefectScanFailureText unpacks that into BE, chip and defect count.
 */
#include "tools/OdbtToolScans.h"

#include <algorithm>

#include "llf/Mailbox.h"
#include "platform/Bytes.h"
#include "tools/OdbtProgress.h"
#include "tools/OdbtText.h"
#include "tools/ToolSteps.h"

namespace nalor {

namespace {

constexpr uint8_t kStepMarkScan = 0x18;
constexpr uint8_t kStepTestScan = 0x4B;
constexpr uint32_t kMarkChunk = 256;
constexpr uint32_t kTestChunk = 60;

uint32_t ScanStep(uint8_t code, const OdbtChip& chip, uint32_t subCode) {
    // The sub-code is ORed in from bit 24 upward of the chip's step word.
    return StepWord(code, uint32_t(chip.be), uint32_t(chip.chip)) | subCode << 24;
}

}  // namespace

bool SetScanMarker(Transport& transport, PortSlot& slot, const OdbtChip& chip) {
    // There is one 32-bit marker per chip, with 32 chips per BE. BE 1, chip 3 lands at the base
    // plus 35*4, which is 0x8008008C.
    const uint32_t address = kScanMarkerBase + uint32_t(chip.be * 32 + chip.chip) * 4;
    return WriteControllerWord(transport, slot, address, 0xFFFF);
}

bool MarkScan(ToolEnvironment& env, const ToolPageState& page, PortSlot& slot, const OdbtChip& chip,
              BlockRange range) {
    Transport& transport = env.drives.transport();
    for (uint32_t k = range.first; k < range.second; k += kMarkChunk) {
        // Progress is shown before each chunk, so the bar marks the first block being scanned.
        ShowOdbtProgress(env.progress, env.clock, page.operationStart, page.geometry, chip.be, chip.chip, k);
        const uint32_t count = std::min(kMarkChunk, range.second - k);
        // The argument puts the chunk length in the high half and the first block in the low half.
        // For k=512 with range end 600, the count is 88 and the argument is 0x00580200.
        if (!ToolStep(transport, slot, ScanStep(kStepMarkScan, chip, 1), count << 16 | k)) {
            slot.errorCode = kErrDefectScan;
            slot.errorLocation = ScanLocation(chip.be, chip.chip, kScanNotAccepted);
            return false;
        }
        uint32_t result = 0;
        if (!PollResult(transport, slot, result)) return false;
        // A nonzero low half of the result means defects were found. Its high half becomes the
        // count in errorLocation.
        if ((result & 0xFFFF) != 0) {
            slot.errorCode = kErrDefectScan;
            slot.errorLocation = ScanLocation(chip.be, chip.chip, result >> 16);
            return false;
        }
    }
    return true;
}

bool TestScan(Transport& transport, PortSlot& slot, const OdbtChip& chip, BlockRange range, uint32_t subCode) {
    for (uint32_t k = range.first; k < range.second; k += kTestChunk) {
        const uint32_t count = std::min(kTestChunk, range.second - k);
        if (!ToolStep(transport, slot, ScanStep(kStepTestScan, chip, subCode), count << 16 | k)) {
            slot.errorCode = kErrDefectScan;
            slot.errorLocation = ScanLocation(chip.be, chip.chip, kScanNotAccepted);
            return false;
        }
        uint32_t result = 0;
        // Only a failed wait stops the test scan; the result value itself is not checked.
        if (!PollResult(transport, slot, result)) return false;
    }
    return true;
}

std::string DefectScanFailureText(const PortSlot& slot, bool ceForm) {
    const int32_t code = slot.errorCode;
    // These three lines undo ScanLocation: BE in bits 0-7, chip in bits 8-15, count from bit 16.
    const unsigned be = slot.errorLocation & 0xFF;
    const unsigned chip = (slot.errorLocation >> 8) & 0xFF;
    const unsigned defects = slot.errorLocation >> 16;
    std::string text = OdbtText("Error code: 0x%02X \n", unsigned(code));
    if (code == 35 || code == 36 || code == 40 || code == kErrDefectScan) {
        // In CE form, chip 5 prints as CE=02, CH=01.
        text += ceForm ? OdbtText("err at BE=%02u, CE=%02u, CH=%02u", be, chip / 2, chip % 2)
                       : OdbtText("err at BE=%u, Chip=%u", be, chip);
    }
    if (code == kErrDefectScan) {
        // Without a per-chip block count (no flash ini, no LLF on this port) there is no ratio.
        const double ratio = slot.blocksPerChip != 0 ? double(defects) * 100.0 / slot.blocksPerChip : 0.0;
        text += OdbtText("\n    defect number = %u, ratio = %.2f%%", defects, ratio);
    }
    return text;
}

bool ReadDefectList(Transport& transport, PortSlot& slot, OdbtTable& table) {
    // Two blocks are read into the table. After the word reversal, the firmware's word 0 is
    // replaced by the count up to the first 0xFFFF.
    if (!ReadControllerBlocks(transport, slot, kDefectListAddress, table.data(), 2)) return false;
    ReverseWords(table.data(), table.size());
    CountDefectList(table);
    return true;
}

}  // namespace nalor
