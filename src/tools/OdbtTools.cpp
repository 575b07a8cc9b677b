// The defect tools: Create ODBT files from the flash's marks (action 10), Get Defect (3) and the
// read/write test (4). The table tools are in OdbtFlashTools.cpp.
#include "tools/OdbtTools.h"

#include "llf/Mailbox.h"
#include "tools/OdbtText.h"
#include "tools/OdbtToolFiles.h"
#include "tools/OdbtToolScans.h"
#include "tools/ToolSteps.h"

namespace nalor {

namespace {

// The open, close and done steps bracket each chip's scan. If any of them is refused, the chip
// ends with error 35.
constexpr uint8_t kStepScanOpen = 0x12;
constexpr uint8_t kStepScanClose = 0x13;
constexpr uint8_t kStepScanDone = 0x1A;
constexpr int32_t kErrStepNotAccepted = 35;
constexpr const char* kCreateTitle = "Create ODBT Files";

// The kind selects the scan, the chip line format and the form of the failure text.
enum class ScanKind {
    Marks,  // Create: the defect marks, with the progress display
    Test,   // Get Defect: the test scan
};

// Records the code with the chip's location and a zero count. It always returns false, so callers
// can return it directly.
bool Fail(PortSlot& slot, int32_t code, const OdbtChip& chip) {
    slot.errorCode = code;
    slot.errorLocation = ScanLocation(chip.be, chip.chip, 0);
    return false;
}

// One chip of Create or Get Defect: the scan, the defect list into the chip's package file and
// its lines.
bool ScanChipIntoFile(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, const OdbtChip& chip,
                      ScanKind kind) {
    Transport& transport = env.drives.transport();
    // The marker is set and the open step sent before any range is scanned.
    if (!SetScanMarker(transport, slot, chip)) return Fail(slot, kErrStepNotAccepted, chip);
    if (!WriteStepWord(transport, slot, kStepScanOpen))
        return Fail(slot, kErrStepNotAccepted, chip);
    // Each chip has one or two ranges. A failed scan has already set its own error, so it returns
    // without calling Fail.
    for (const BlockRange& range : ChipBlockRanges(page.geometry)) {
        const bool scanned = kind == ScanKind::Marks ? MarkScan(env, page, slot, chip, range)
                                                     : TestScan(transport, slot, chip, range, 1);
        if (!scanned) return false;
    }
    if (!WriteStepWord(transport, slot, kStepScanClose))
        return Fail(slot, kErrStepNotAccepted, chip);
    OdbtTable table{};
    if (!ReadDefectList(transport, slot, table)) return Fail(slot, kErrStepNotAccepted, chip);

    const OdbtToolFile file = OdbtToolFileOf(env.station.stationFolder, page.geometry, chip);
    // A failed save only shows a message box. The lines are still added and the chip loop goes on.
    if (!WriteOdbtToolFile(file, table))
        env.ui.messageBox(OdbtText("Can not open file: %s \n for saving ODBT", file.path.c_str()), "Save ODBT",
                          MessageIcon::Exclamation);
    const unsigned count = TableCount(table);
    if (kind == ScanKind::Marks) {
        env.lines.add(OdbtText("BE=%d, Chip=%d has %u defect blocks, Write to ODBT file: %s\n", chip.be, chip.chip,
                               count, file.path.c_str()));
    } else {
        // The test scan prints the chip as CE and channel: chip 5 shows as CE=02, CH=01.
        env.lines.add(OdbtText("BE=%02d, CE=%02d, CH=%02d has %u defect blocks, Write to ODBT file: %s\n", chip.be,
                               chip.chip / 2, chip.chip % 2, count, file.path.c_str()));
    }
    for (const std::string& line : DefectEntryLines(table)) env.lines.add(line);
    env.lines.add("\n");
    // The done step follows the file and the lines and ends this chip's work.
    if (!WriteStepWord(transport, slot, kStepScanDone))
        return Fail(slot, kErrStepNotAccepted, chip);
    return true;
}

bool ScanIntoFiles(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, ScanKind kind) {
    env.lines.add("\n");
    env.lines.add("    Now Create ODBT files from checking defect mark in flash\n");
    env.lines.add("\n");
    // Clearing the code and taking the start time make the elapsed text and any failure text refer
    // to this run.
    slot.errorCode = 0;
    page.operationStart = env.clock.tickMs();
    if (kind == ScanKind::Marks) {
        // Only the mark scan sets up the bar, with the slot's total blocks as its range. MarkScan
        // moves it through OdbtProgressPosition.
        env.progress.setRange(slot.totalBlocks);
        env.progress.setPosition(0);
    }
    for (const OdbtChip& chip : OdbtChips(page.geometry)) {
        // The first failing chip stops the loop. Files written for earlier chips stay as they are.
        if (!ScanChipIntoFile(env, page, slot, chip, kind)) {
            // ceForm is true for the test scan, so the text matches that scan's BE/CE/CH lines.
            env.ui.messageBox(DefectScanFailureText(slot, kind == ScanKind::Test), kCreateTitle,
                              MessageIcon::Exclamation);
            return false;
        }
    }
    env.progress.setPosition(slot.totalBlocks);
    // This counts distinct package files, not chips.
    const int files = OdbtToolFileCount(env.station.stationFolder, page.geometry);
    env.lines.add(OdbtText("    Create %d ODBT file(s) done!\n", files));
    env.ui.messageBox(OdbtText("Create ODBT %d file(s) done!\n", files), kCreateTitle, MessageIcon::Information);
    return true;
}

}  // namespace

bool CreateOdbtFiles(ToolEnvironment& env, ToolPageState& page, PortSlot& slot) {
    if (!RequireOdbtGeometry(env.lines, page.geometry)) return false;
    for (const OdbtChip& chip : OdbtChips(page.geometry)) {
        // A nonzero OdbtBlock entry, filled by the SSD information report, means the chip already
        // has an ODBT block. If any visited chip has one, Create stops before any scan.
        if (page.geometry.OdbtBlock[size_t(chip.be)][size_t(chip.chip)] == 0) continue;
        env.ui.messageBox(
            OdbtText("Flash BE=%d, Chip=%d has built ODBT already\n Create ODBT files abort!", chip.be, chip.chip),
            kCreateTitle, MessageIcon::Exclamation);
        env.lines.add("\n");
        env.lines.add(OdbtText("    Flash BE=%d, Chip=%d has built ODBT already, Create ODBT files abort!\n", chip.be,
                               chip.chip));
        return false;
    }
    return ScanIntoFiles(env, page, slot, ScanKind::Marks);
}

bool GetDefect(ToolEnvironment& env, ToolPageState& page, PortSlot& slot) {
    if (!RequireOdbtGeometry(env.lines, page.geometry)) return false;
    return ScanIntoFiles(env, page, slot, ScanKind::Test);
}

bool ReadWriteTest(ToolEnvironment& env, ToolPageState& page, PortSlot& slot) {
    if (!RequireOdbtGeometry(env.lines, page.geometry)) return false;
    const MessageAnswer answer = env.ui.messageBox("Do some read / write tests in flash\n Are you sure ?",
                                                   "Read/Write test", MessageIcon::Question, MessageButtons::YesNo);
    // Only an explicit No cancels the test.
    if (answer == MessageAnswer::No) return false;
    Transport& transport = env.drives.transport();
    page.operationStart = env.clock.tickMs();
    env.lines.add("\n");
    env.lines.add("    Erase Write Read Test...\n\n\n");

    // The ranges depend only on the geometry, so they are computed once for all chips.
    const std::vector<BlockRange> ranges = ChipBlockRanges(page.geometry);
    for (const OdbtChip& chip : OdbtChips(page.geometry)) {
        if (!SetScanMarker(transport, slot, chip)) return false;
        // Only the first block of each die; a scan that fails shows in the defect list.
        for (const BlockRange& range : ranges) {
            // Each range is narrowed to its first block, and TestScan's result is ignored. With
            // ranges {0,1024} and {3072,4096}, blocks 0 and 3072 are tested.
            if (range.first < range.second) TestScan(transport, slot, chip, {range.first, range.first + 1}, 0);
        }
        OdbtTable table{};
        if (!ReadDefectList(transport, slot, table)) return false;
        // The count comes from the defect list the firmware gathered for this chip's scans.
        env.lines.add(OdbtText("BE=%02d, CE=%02d, CH=%02d has %u blocks Error\n", chip.be, chip.chip / 2, chip.chip % 2,
                               unsigned(TableCount(table))));
        for (const std::string& line : DefectEntryLines(table)) env.lines.add(line);
        // A refused done step ends the test at this chip.
        if (!WriteStepWord(transport, slot, kStepScanDone))
            return false;
    }
    env.lines.add("    R/W Test Done!\n");
    return true;
}

}  // namespace nalor
