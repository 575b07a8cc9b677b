// The ODBT table tools: Save (action 11), Build (12), Compare (13) and Erase (14, 15).
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "llf/Mailbox.h"
#include "llf/OdbtFiles.h"
#include "platform/Bytes.h"
#include "tools/OdbtProgress.h"
#include "tools/OdbtText.h"
#include "tools/OdbtToolFiles.h"
#include "tools/OdbtTools.h"
#include "tools/ToolSteps.h"

namespace nalor {

namespace {

constexpr uint8_t kStepErase = 0x11;
constexpr uint8_t kStepReadOdbt = 0x17;
constexpr uint8_t kStepWritePage = 0x37;
constexpr uint32_t kStepLoadTable = 0x00040034;
constexpr uint32_t kStepBuildTable = 0x35;
constexpr uint32_t kTableBuffer = 0x800A0000;
constexpr uint32_t kPageStatus = 0x800B0000;
constexpr uint32_t kEraseChunk = 256;
constexpr int kRetry = 3;  // the read retry count the report leaves in the slot
constexpr int32_t kErrErase = 19;
constexpr int32_t kErrStepNotAccepted = 35;
constexpr int32_t kErrOdbtFile = 37;
constexpr const char* kCompareTitle = "Compare ODBT";
constexpr const char* kBuildTitle = "Build Flash ODBT from Files";

// Merges a step code with the chip's BE and CE through StepWord, so each step below targets one
// chip.
uint32_t ChipStep(uint8_t code, const OdbtChip& chip) { return StepWord(code, uint32_t(chip.be), uint32_t(chip.chip)); }

// A block number of 0 is what every caller treats as "no ODBT on this chip".
uint16_t OdbtBlockOf(const ToolPageState& page, const OdbtChip& chip) {
    return page.geometry.OdbtBlock[size_t(chip.be)][size_t(chip.chip)];
}

// Step 0x17 has left the chip's ODBT at 0x80200000: read it in host order, its own block removed.
bool ReadFlashOdbt(ToolEnvironment& env, PortSlot& slot, const OdbtChip& chip, uint16_t block, OdbtTable& table) {
    // Two controller blocks fill the table; the reversal comes before StripOwnBlock, so the table
    // is stripped in host order.
    if (!ReadControllerBlocks(env.drives.transport(), slot, kOdbtImageAddress, table.data(), 2)) return false;
    ReverseWords(table.data(), table.size());
    StripOwnBlock(env.ui, table, chip.be, chip.chip, block);
    return true;
}

// Always false, so a failing step can end BuildChip with a single return.
bool NotAccepted(PortSlot& slot, const OdbtChip& chip) {
    slot.errorCode = kErrStepNotAccepted;
    slot.errorLocation = CeLocation(uint32_t(chip.be), uint32_t(chip.chip));
    return false;
}

// Build, one chip: the file's table into the last block of the chip, which then becomes its ODBT.
// A step that is not taken ends the build with error 35 (the drive's table is then unknown).
bool BuildChip(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, const OdbtChip& chip,
               const OdbtToolFile& file) {
    Transport& transport = env.drives.transport();
    // The chip's last physical block, e.g. 0x0FFF when PhyBlksPerChip is 4096.
    const uint32_t target = uint32_t(page.geometry.PhyBlksPerChip) - 1;
    OdbtTable table{};
    // An unreadable file and a failed upload to the table buffer are both reported as error 37,
    // which BuildFlashOdbt turns into a lost-file message.
    if (ReadOdbtToolFile(file, table) != OdbtFileRead::Ok ||
        !WriteControllerBlocks(transport, slot, kTableBuffer, table.data(), 2)) {
        slot.errorCode = kErrOdbtFile;
        return false;
    }
    // The table is loaded and then built from the same buffer address; order matters, both must be
    // accepted before the target block is touched.
    if (!ToolStep(transport, slot, kStepLoadTable, kTableBuffer) ||
        !ToolStep(transport, slot, kStepBuildTable, kTableBuffer))
        return NotAccepted(slot, chip);
    const uint32_t status[4] = {0x03FFFFFB, 0, 0, 0};
    // The four status words go to consecutive 32-bit addresses from kPageStatus before the page is
    // written.
    for (uint32_t i = 0; i < 4; ++i) {
        if (!WriteControllerWord(transport, slot, kPageStatus + 4 * i, status[i])) return NotAccepted(slot, chip);
    }
    // One block is erased (count 1 in the high half, e.g. 0x00010FFF) and then the page step
    // writes it with 2 in the top byte (0x02000FFF).
    if (!ToolStep(transport, slot, ChipStep(kStepErase, chip), 1u << 16 | target) ||
        !ToolStep(transport, slot, ChipStep(kStepWritePage, chip), 2u << 24 | target))
        return NotAccepted(slot, chip);
    env.lines.add(OdbtText("Using ODBT file: %s, offset=0x%04X, at BE=%d, Chip=%d, Block=0x%04X(%u) \n",
                           file.path.c_str(), file.offset, chip.be, chip.chip, target, target));
    // Reading the new block as ODBT makes it the chip's table; a refusal here still counts as not
    // accepted.
    if (!ToolStep(transport, slot, ChipStep(kStepReadOdbt, chip), target)) return NotAccepted(slot, chip);
    return true;
}

// True when the chip's flash table and its file are the same.
bool CompareChip(ToolEnvironment& env, PortSlot& slot, const OdbtChip& chip, uint16_t block,
                 const OdbtToolFile& file) {
    OdbtTable flash{};
    if (!ReadFlashOdbt(env, slot, chip, block, flash)) {
        env.ui.messageBox(OdbtText("Can not read BE=%d, Chip=%d, ODBT Block = 0x%04X(%u) Flash ODBT", chip.be,
                                   chip.chip, unsigned(block), unsigned(block)),
                          kCompareTitle, MessageIcon::Exclamation);
        return false;
    }
    OdbtTable stored{};
    const OdbtFileRead read = ReadOdbtToolFile(file, stored);
    if (read != OdbtFileRead::Ok) {
        // A file that cannot be opened gets its own box first, followed by the general
        // read-failure box.
        if (read == OdbtFileRead::CannotOpen)
            env.ui.messageBox(OdbtText("Can not open file: %s \n ", file.path.c_str()), kCompareTitle,
                              MessageIcon::Exclamation);
        env.ui.messageBox(OdbtText("Can not read file %s correctly\n", file.path.c_str()), kCompareTitle,
                          MessageIcon::Exclamation);
        return false;
    }
    const bool same = SameOdbtTables(flash, stored);
    env.lines.add(OdbtText("BE%d, Chip%d, ODBT Block = 0x%04X(%u), Comparing with file %s is %s\n", chip.be, chip.chip,
                           unsigned(block), unsigned(block), file.path.c_str(), same ? "the same" : "mismatch"));
    if (same) return true;
    // A mismatch lists both tables with their defect counts, flash first, then a blank line.
    env.lines.add(OdbtContentLine(OdbtText("    Flash ODBT content(%u defect):", unsigned(TableCount(flash))).c_str(),
                                  flash));
    env.lines.add(OdbtContentLine(
        OdbtText("     ODBT File content(%u defect):", unsigned(TableCount(stored))).c_str(), stored));
    env.lines.add("\n");
    return false;
}

bool EraseAllBlocks(ToolEnvironment& env, ToolPageState& page, PortSlot& slot) {
    Transport& transport = env.drives.transport();
    const std::vector<BlockRange> ranges = ChipBlockRanges(page.geometry);
    const unsigned perChip = page.geometry.PhyBlksPerChip;
    for (const OdbtChip& chip : OdbtChips(page.geometry)) {
        for (const BlockRange& range : ranges) {
            // Blocks go in chunks of up to 256: a range [0, 600) is erased as 256 at 0, 256 at
            // 256, then 88 at 512 (argument 0x00580200).
            for (uint32_t k = range.first; k < range.second; k += kEraseChunk) {
                // Progress is shown before every chunk, measured from page.operationStart set by
                // EraseFlash.
                ShowOdbtProgress(env.progress, env.clock, page.operationStart, page.geometry, chip.be, chip.chip, k);
                const uint32_t count = std::min(kEraseChunk, range.second - k);
                if (!ToolStep(transport, slot, ChipStep(kStepErase, chip), count << 16 | k)) {
                    // The first refused chunk stops the whole erase with error 19; later chips are
                    // not touched.
                    slot.errorCode = kErrErase;
                    return false;
                }
            }
        }
        // Logged once per chip, after all of its ranges are erased.
        env.lines.add(OdbtText("Erase BE=%d, Chip=%d, Blocks per Chip=0x%04X(%u)\n", chip.be, chip.chip, perChip,
                               perChip));
    }
    return true;
}

bool EraseOdbtBlocks(ToolEnvironment& env, ToolPageState& page, PortSlot& slot) {
    for (const OdbtChip& chip : OdbtChips(page.geometry)) {
        const uint16_t block = OdbtBlockOf(page, chip);
        // Chips without an ODBT block are skipped without a message or error.
        if (block == 0) continue;
        if (!ToolStep(env.drives.transport(), slot, ChipStep(kStepErase, chip), 1u << 16 | block)) {
            slot.errorCode = kErrErase;
            return false;
        }
        env.lines.add(OdbtText("Erase BE=%d, Chip=%d, ODBT Block=0x%04X(%u)\n", chip.be, chip.chip, unsigned(block),
                               unsigned(block)));
    }
    return true;
}

}  // namespace

bool SaveFlashOdbt(ToolEnvironment& env, ToolPageState& page, PortSlot& slot) {
    if (!RequireOdbtGeometry(env.lines, page.geometry)) return false;
    Transport& transport = env.drives.transport();
    env.lines.add("\n");
    slot.errorCode = 0;
    // Read setup with retry 3 is done once before the loop and applies to every chip's read step.
    ReadSetup(transport, slot, page, kRetry);
    bool saved = true;
    for (const OdbtChip& chip : OdbtChips(page.geometry)) {
        const uint16_t block = OdbtBlockOf(page, chip);
        // A missing ODBT marks the save as failed but the other chips are still saved.
        if (block == 0) {
            env.lines.add(OdbtText("No ODBT at BE%d, Chip%d, Can not save to file\n", chip.be, chip.chip));
            saved = false;
            continue;
        }
        // A refused read step ends the save at once, unlike the per-chip failures that continue.
        if (!ToolStep(transport, slot, ChipStep(kStepReadOdbt, chip), block)) return false;
        OdbtTable table{};
        if (!ReadFlashOdbt(env, slot, chip, block, table)) {
            saved = false;
            continue;
        }
        const OdbtToolFile file = OdbtToolFileOf(env.station.stationFolder, page.geometry, chip);
        if (!WriteOdbtToolFile(file, table)) {
            env.ui.messageBox(OdbtText("Can not open file: %s \n for saving ODBT", file.path.c_str()), "Save ODBT",
                              MessageIcon::Exclamation);
            saved = false;
            continue;
        }
        env.lines.add(OdbtText("Save BE%d, Chip%d, ODBT Block = 0x%04X(%u) to file: %s\n", chip.be, chip.chip,
                               unsigned(block), unsigned(block), file.path.c_str()));
    }
    // Printed even when some chips were skipped; the return value tells whether every chip was
    // saved.
    env.lines.add("   Save Flash ODBT to files done!\n");
    return saved;
}

bool BuildFlashOdbt(ToolEnvironment& env, ToolPageState& page, PortSlot& slot) {
    if (!RequireOdbtGeometry(env.lines, page.geometry)) return false;
    Transport& transport = env.drives.transport();
    env.lines.add("\n");
    slot.errorCode = 0;
    ReadSetup(transport, slot, page, kRetry);
    for (const OdbtChip& chip : OdbtChips(page.geometry)) {
        const OdbtToolFile file = OdbtToolFileOf(env.station.stationFolder, page.geometry, chip);
        // The first chip that fails ends the build; chips after it keep their old tables.
        if (BuildChip(env, page, slot, chip, file)) continue;
        // Read setup is switched off before any message box so the drive is left in its normal
        // read state.
        ReadSetupOff(transport, slot, kRetry);
        if (slot.errorCode == kErrOdbtFile) {
            const std::string lost = OdbtText("   Lost ODBT file: %s\n", file.path.c_str());
            env.lines.add(lost);
            env.ui.messageBox(lost, kBuildTitle, MessageIcon::Information);
        } else {
            // Any other code, such as 35 from a refused step, is shown in hex (35 shows as 0x23).
            env.ui.messageBox(OdbtText("Error code: 0x%02X \n", unsigned(slot.errorCode)), kBuildTitle,
                              MessageIcon::Information);
        }
        return false;
    }
    env.lines.add("   Write ODBT files to flash done!\n");
    ReadSetupOff(transport, slot, kRetry);
    return true;
}

bool CompareFlashOdbt(ToolEnvironment& env, ToolPageState& page, PortSlot& slot) {
    if (!RequireOdbtGeometry(env.lines, page.geometry)) return false;
    Transport& transport = env.drives.transport();
    env.lines.add("\n");
    env.lines.add("    Now compare ODBT content in flash with ODBT files\n");
    slot.errorCode = 0;
    ReadSetup(transport, slot, page, kRetry);
    // Succeeds when every chip is "the same".
    bool same = true;
    for (const OdbtChip& chip : OdbtChips(page.geometry)) {
        const uint16_t block = OdbtBlockOf(page, chip);
        if (block == 0) {
            env.lines.add(OdbtText("No ODBT at BE%d, Chip%d, Can not compare with ODBT files\n", chip.be, chip.chip));
            same = false;
            continue;
        }
        const OdbtToolFile file = OdbtToolFileOf(env.station.stationFolder, page.geometry, chip);
        std::error_code ignored;
        // The file is checked before the read step, so no drive step is spent on a chip with
        // nothing to compare against.
        if (!std::filesystem::exists(file.path, ignored)) {
            env.lines.add(OdbtText("BE%d, Chip%d, No ODBT file: %s, Can not compare with ODBT in Flash\n", chip.be,
                                   chip.chip, file.path.c_str()));
            same = false;
            continue;
        }
        // A refused read step is the only case that stops the compare, after switching read setup
        // off.
        if (!ToolStep(transport, slot, ChipStep(kStepReadOdbt, chip), block)) {
            ReadSetupOff(transport, slot, kRetry);
            return false;
        }
        same &= CompareChip(env, slot, chip, block, file);
    }
    env.lines.add("   Compare Flash ODBT with files done!\n");
    ReadSetupOff(transport, slot, kRetry);
    return same;
}

bool EraseFlash(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, bool odbtOnly) {
    if (!RequireOdbtGeometry(env.lines, page.geometry)) return false;
    const char* type = odbtOnly ? "ODBT Only" : "ALL";
    env.lines.add("\n");
    env.lines.add(OdbtText("Erase Type = Erase %s\n", type));
    slot.errorCode = 0;
    // The start time is set before either erase so ShowOdbtProgress can measure elapsed time from
    // it.
    page.operationStart = env.clock.tickMs();
    env.progress.setRange(slot.totalBlocks);
    env.progress.setPosition(0);
    // The ODBT-only path moves the bar only when done; the full erase advances it per chunk.
    const bool erased = odbtOnly ? EraseOdbtBlocks(env, page, slot) : EraseAllBlocks(env, page, slot);
    // The bar is set full only on success, so a failed erase leaves it where it stopped.
    if (erased) env.progress.setPosition(slot.totalBlocks);
    env.lines.add(OdbtText("    Erase Type = Erase %s done!\n", type));
    return erased;
}

}  // namespace nalor
