/*
 * Produces the SSD information report on a port slot. It reads and prints the flash geometry. In
 * the full mode it then prints the S block and walks every (BE, chip) to locate its ODBT block,
 * record it in page.geometry.OdbtBlock and list the table's defects. The walk shares one retry
 * counter, passed by reference: ReportChipOdbt spends it on the retry status and SsdInfoReport
 * refills it between chips. ErrorEnd is the common exit after a failed controller access.
 */
#include "tools/SsdInfoReport.h"

#include <algorithm>

#include "llf/Mailbox.h"
#include "platform/Bytes.h"
#include "tools/SsdInfoText.h"
#include "tools/ToolPreparation.h"
#include "tools/ToolSteps.h"
#include "tools/ToolText.h"

namespace nalor {
namespace {

constexpr uint8_t kStepOdbtSearch = 0x15;
constexpr uint8_t kStepOdbtRead = 0x17;
constexpr uint8_t kStepCapacity = 0x25;
constexpr uint8_t kStepPageRead = 0x36;
// These are the controller addresses where the firmware leaves the ODBT table, the page data and
// the page status.
constexpr uint32_t kOdbtTableAddress = 0x80200000;
constexpr uint32_t kPageDataAddress = 0x800A0000;
constexpr uint32_t kPageStatusAddress = 0x800B0000;
constexpr uint16_t kSortingBoardPage = 6;
constexpr uint16_t kSelfTestPage = 7;
constexpr size_t kTableWords = 512;
// Reruns per chip allowed for the retry status. The count left over is also passed to
// ReadSetupOff.
constexpr int kOdbtRetries = 3;

// Unlike TableWord there is no bounds check here, so every caller keeps i below 512.
uint16_t Word(const OdbtTable& table, size_t i) { return GetBe16(table.data() + 2 * i); }

// Turns the read setup off with the current retry count, then shows the slot's error code. It
// always returns false.
bool ErrorEnd(ToolEnvironment& env, PortSlot& slot, int retry) {
    ReadSetupOff(env.drives.transport(), slot, retry);
    env.ui.messageBox(ToolFormat("Error code: 0x%02X \n", unsigned(slot.errorCode)), "ODBT Tool",
                      MessageIcon::Exclamation);
    return false;
}

void AddGeometryLines(ToolEnvironment& env, const PortSlot& slot, const FlashGeometry& g) {
    env.lines.add(FlashIdLine(slot.refFlashId, g.CEperPkg, g.RunTimeAttr));
    // Prints the BE, CE and die counts, byte or word mode, and a bus width of 16 or 8 bits from
    // the geometry that was read.
    env.lines.add(ToolFormat("    BE=%d, CE=%d, Die=%d, %s Mode, IO_bus = %dbits\n", g.BENum, g.Chip, g.DieLimit,
                             g.Word ? "Word" : "Byte", g.IOBus16 ? 16 : 8));
    env.lines.add(ToolFormat("    Blocks per Chip=0x%04X(%d), %d Pages per Block, Page size = %dKB\n",
                             unsigned(g.PhyBlksPerChip), int(g.PhyBlksPerChip), int(g.GangNum), g.part / 2));
    env.lines.add("\n");
}

// One chip's ODBT lines. False when a controller access failed (the error end follows).
bool ReportChipOdbt(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, int be, int chip, int& retry) {
    Transport& transport = env.drives.transport();
    FlashGeometry& g = page.geometry;
    for (;;) {
        // Setup runs on every pass, so a retry starts the chip over from setup.
        ReadSetup(transport, slot, page, retry);
        // Mailbox 1 gets 256 in the high half and the blocks per chip in the low half. For 4096
        // blocks that is 0x01001000.
        if (!WriteMailbox(transport, slot, 1, 256u << 16 | g.PhyBlksPerChip)) return false;
        if (!WriteStepWord(transport, slot, StepWord(kStepOdbtSearch, uint32_t(be), uint32_t(chip)))) {
            slot.errorCode = kToolErrOdbtSearch;
            slot.errorLocation = CeLocation(uint32_t(be), uint32_t(chip));
            return false;
        }
        uint32_t found = 0;
        if (!PollResult(transport, slot, found)) return false;
        // A low half equal to blocks per chip minus 256 is taken as no ODBT block: 3840 (0x0F00)
        // for 4096 blocks. OdbtBlock is then left unchanged.
        if (uint16_t(found) == uint16_t(g.PhyBlksPerChip - 256)) {
            env.lines.add(ToolFormat("BE%d, Chip%d, No ODBT Block\n", be, chip));
            return true;
        }
        const uint16_t block = uint16_t(found);
        // Recorded before the read step, so NewDefectsReport and the later tools see this block.
        g.OdbtBlock[size_t(be)][size_t(chip)] = block;

        uint32_t status = 0, pageWord = 0;
        // The read step takes the block as its argument. Its status holds the result in the low
        // half and the loop in the high half. Mailbox 2 holds the page in the low half and the
        // count plus one in the high half.
        if (!ToolStepWait(transport, slot, StepWord(kStepOdbtRead, uint32_t(be), uint32_t(chip)), block, status) ||
            !ReadMailbox(transport, slot, 2, pageWord))
            return false;
        const uint32_t s = status & 0xFFFF;
        const int loop = int(status >> 16);
        const uint16_t pageP = uint16_t(pageWord);
        const int count = int(pageWord >> 16) - 1;
        std::string suffix;
        // A zero status with a page means defects appeared at that later page, and
        // NewDefectsReport lists them below. A zero status without a page just reports the count.
        if (s == 0 && pageP != 0) {
            suffix = ToolFormat(", Page %d, found defect at SFT loop %d, count = %d\n", int(pageP), loop, count);
        } else if (s == 0) {
            suffix = ToolFormat(", defect count = %d", count);
        } else if (s == kOdbtRetryStatus && retry >= 1) {
            --retry;
            continue;
        } else {
            suffix = ToolFormat(", WRONG content at Page=%d, SFT loop = %d\n", int(pageP), loop);
            // A nonzero status becomes the slot's error code, which selects the early return
            // below.
            slot.errorCode = int32_t(s);
        }

        OdbtTable table{};
        if (!ReadControllerBlocks(transport, slot, kOdbtTableAddress, table.data(), 2)) return false;
        env.lines.add(ToolFormat("BE%d, Chip%d, ODBT Block = 0x%04X(%d)%s\n", be, chip, unsigned(block), int(block),
                                 suffix.c_str()));
        // On error the chip line is printed without defects and retry is refilled. The walk then
        // goes on with the error code still set.
        if (slot.errorCode != 0) {
            retry = kOdbtRetries;
            return true;
        }

        if (!ReadControllerBlocks(transport, slot, kOdbtTableAddress, table.data(), 2)) return false;
        // The words are reversed so Word reads them in order. StripOwnBlock gets the table and
        // this chip's block before the entries are listed.
        ReverseWords(table.data(), table.size());
        StripOwnBlock(env.ui, table, be, chip, block);
        // The count is capped at 511 so the listed entries stay within the 512 words.
        const size_t n = std::min<size_t>(Word(table, 0), kTableWords - 1);
        for (size_t i = 1; i <= n; ++i)
            env.lines.add(ToolFormat("        defect block_%02d = 0x%04X(%d)\n", int(i), unsigned(Word(table, i)),
                                     int(Word(table, i))));
        env.lines.add("\n");
        // Only an access failure ends the report; Unwritten and Listed both go on.
        if (pageP != 0 && NewDefectsReport(env, page, slot, be, chip, pageP) == NewDefects::AccessFailed)
            return false;
        return true;
    }
}

// Reads page pageIndex of the block. The page is fetched into table only when its status is the
// written status, and written says which. An unwritten page still returns true, with the table
// left as it was.
bool ReadPageTable(Transport& transport, PortSlot& slot, int be, int chip, uint16_t block, uint16_t pageIndex,
                   OdbtTable& table, bool& written) {
    uint32_t status = 0;
    if (!ToolPageRead(transport, slot, be, chip, block, pageIndex, status)) return false;
    written = status == kOdbtPageWritten;
    return !written || ReadControllerBlocks(transport, slot, kPageDataAddress, table.data(), 2);
}

}  // namespace

bool ToolPageRead(Transport& transport, PortSlot& slot, int be, int chip, uint16_t block, uint16_t pageIndex,
                  uint32_t& status) {
    // The argument puts 2 in the top byte, the page from bit 16 and the block in the low half:
    // page 7 of block 0x0123 gives 0x02070123. The status is read afterwards from the page status
    // address.
    return ToolStep(transport, slot, StepWord(kStepPageRead, uint32_t(be), uint32_t(chip)),
                    2u << 24 | uint32_t(pageIndex) << 16 | block) &&
           ReadControllerWord(transport, slot, kPageStatusAddress, status);
}

NewDefects NewDefectsReport(ToolEnvironment& env, const ToolPageState& page, PortSlot& slot, int be, int chip,
                            uint16_t pageP) {
    Transport& transport = env.drives.transport();
    const uint16_t block = page.geometry.OdbtBlock[size_t(be)][size_t(chip)];
    OdbtTable first{}, later{};
    bool written = false;
    // Page 0 holds the first table and page pageP the later one. If either page is unwritten,
    // nothing is printed. Identical raw pages mean nothing new.
    if (!ReadPageTable(transport, slot, be, chip, block, 0, first, written)) return NewDefects::AccessFailed;
    if (!written) return NewDefects::Unwritten;
    if (!ReadPageTable(transport, slot, be, chip, block, pageP, later, written)) return NewDefects::AccessFailed;
    if (!written) return NewDefects::Unwritten;
    if (first == later) return NewDefects::Listed;

    ReverseWords(first.data(), first.size());
    ReverseWords(later.data(), later.size());
    // Both counts are printed as word 0 minus 1.
    env.lines.add(ToolFormat("    Original ODBT count = %d, Merged ODBT count = %d\n", Word(first, 0) - 1,
                             Word(later, 0) - 1));
    // The walk reads both lists as ascending, with j following the first table. An entry below the
    // current original is new, and an equal one advances j. For first 0x10, 0x30 and later 0x10,
    // 0x20, 0x30, only 0x20 is printed.
    size_t j = 1;
    for (size_t i = 1; i < kTableWords; ++i) {
        const uint16_t entry = Word(later, i);
        if (entry == 0xFFFF) break;
        // Once j reaches 512, the value 0xFFFF is used, so every remaining entry counts as new.
        const uint16_t original = j < kTableWords ? Word(first, j) : uint16_t(0xFFFF);
        if (entry < original)
            env.lines.add(ToolFormat("        New found defect block_%02d = 0x%04X(%d)\n", int(i), unsigned(entry),
                                     int(entry)));
        else if (entry == original)
            ++j;
    }
    env.lines.add("\n");
    return NewDefects::Listed;
}

// Reverses sBlock in place, so the caller's copy changes. It prints the S block fields, asks the
// firmware for the capacity, then reads pages 6 and 7 of the S block's block.
bool SBlockReport(ToolEnvironment& env, PortSlot& slot, std::array<uint8_t, 1024>& sBlock, uint16_t location) {
    Transport& transport = env.drives.transport();
    ReverseWords(sBlock.data(), sBlock.size());
    const uint8_t* s = sBlock.data();
    // In ram, bits 28-31 are years after 2010, bits 24-27 the month, bits 16-23 the day and the
    // low half the version. In llf, bits 25 and up are years after 1980, then the month (21-24),
    // day (16-20), hour (8-15) and minute (0-7).
    const uint32_t ram = GetBe32(s + 204);
    const uint32_t llf = GetBe32(s + 216);
    env.lines.add(ToolFormat("S Block at Block = 0x%04X\n", unsigned(location)));
    env.lines.add(ToolFormat("    Ram Code Version = %d, Date: %d/%02d/%02d\n", int(ram & 0xFFFF),
                             int(ram >> 28) + 2010, int((ram >> 24) & 0xF), int((ram >> 16) & 0xFF)));
    env.lines.add(ToolFormat("    QRT version = %d, Do LLF Date: %d/%02d/%02d, Time: %02d:%02d\n", GetBe16(s + 202),
                             int(llf >> 25) + 1980, int((llf >> 21) & 0xF), int((llf >> 16) & 0x1F),
                             int((llf >> 8) & 0xFF), int(llf & 0xFF)));
    env.lines.add(ToolFormat("    QRT ASIC version = %d\n", s[179]));
    env.lines.add(ToolFormat("    ECC Read Error Threshold = %d\n", s[487]));
    env.lines.add(ToolFormat("    AES Mode = %d\n", s[279]));
    // The BE and bank counts are stored as powers of two, so a stored 2 prints as 4. The mask
    // keeps the shift below 32.
    env.lines.add(ToolFormat("    BE Num = %d, CE Num = %d\n", 1 << (s[280] & 31), s[281]));
    env.lines.add(ToolFormat("    Blocks/Chip = %d\n", GetBe16(s + 282)));
    env.lines.add(ToolFormat("    Pages/Block = %d\n", GetBe16(s + 300)));
    env.lines.add(ToolFormat("    Total Bank = %d\n", 1 << (s[298] & 31)));
    const uint16_t attr = GetBe16(s + 490);
    // Bit 1 wins over bit 2, and neither set means SDR. The scramble bit is checked on its own.
    if (attr & (1u << 1)) env.lines.add("    Flash is ONFI Mode\n");
    else if (attr & (1u << 2)) env.lines.add("    Flash is TOGGLE Mode\n");
    else env.lines.add("    Flash is SDR Mode\n");
    if (attr & (1u << 3)) env.lines.add("    Flash has Supported Scramble\n");

    uint32_t maxLba = 0;
    // The capacity step carries the word at offset 274 from bit 8 upward. The polled result is the
    // maximum LBA.
    if (!WriteStepWord(transport, slot, kStepCapacity | uint32_t(GetBe16(s + 274)) << 8) ||
        !PollResult(transport, slot, maxLba)) {
        // Any failure here is reported as the capacity error, replacing a code set by the step.
        slot.errorCode = kToolErrCapacity;
        return false;
    }
    // LBAs are 512-byte sectors. For example, 0x01000000 LBAs gives 8589934592 bytes, 8192.0MB and
    // 8.00GB.
    env.lines.add(ToolFormat("    Max LBA = %u, Total bytes = %llu, Disk Capacity = %.1fMB = %.2fGB\n", maxLba,
                             static_cast<unsigned long long>(uint64_t(maxLba) * 512), double(maxLba) / 2 / 1024,
                             double(maxLba) / 2 / 1024 / 1024));
    env.lines.add("    Flash Ini file: " + FlashIniText(GetBe16(s + 200)));
    env.lines.add("    Dram Ini file: " + DramIniText(GetBe16(s + 1010)));
    env.lines.add("    ATA Relative Strings:\n");
    env.lines.add("        Model name: " + FieldText(s + 404, 40) + "\n");
    env.lines.add("        Serial number: " + FieldText(s + 444, 20) + "\n");
    env.lines.add("        Firmware version: " + FieldText(s + 464, 8) + "\n");

    const uint8_t mode = s[504];
    // Bit 0 of the mode byte marks self-test mode. Mode 3 also has a sorting-board record at page
    // 6.
    if (mode & 1) {
        env.lines.add(ToolFormat("    === LLF for Self test mode = %d, test loop number: %d ===\n", mode,
                                 GetBe16(s + 506)));
    }
    uint32_t status = 0;
    if (mode == 3) {
        // Both pages are read from BE 0, chip 0 at the S block's block.
        if (!ToolPageRead(transport, slot, 0, 0, location, kSortingBoardPage, status)) return false;
        if (status == kSBlockPageWritten) {
            env.lines.add("\n");
            env.lines.add(ToolFormat("    Sorting Board S Block at page %d\n", kSortingBoardPage));
            std::array<uint8_t, 512> sorting{};
            if (!ReadControllerBlocks(transport, slot, kPageDataAddress, sorting.data(), 1)) return false;
            ReverseWords(sorting.data(), sorting.size());
            env.lines.add("    Flash Ini file: " + FlashIniText(GetBe16(sorting.data() + 200)));
        }
    }
    env.lines.add("\n");

    if (!ToolPageRead(transport, slot, 0, 0, location, kSelfTestPage, status)) return false;
    if (status == kSBlockPageWritten) {
        env.lines.add(ToolFormat("Self Test Result at page %d\n", kSelfTestPage));
        std::array<uint8_t, 512> record{};
        if (!ReadControllerBlocks(transport, slot, kPageDataAddress, record.data(), 1)) return false;
        // The self-test record is little-endian, unlike the S block.
        const uint32_t code = GetLe32(record.data());
        const uint32_t sub = GetLe32(record.data() + 4);
        const uint32_t loop = GetLe32(record.data() + 8);
        const uint32_t usedMs = GetLe32(record.data() + 12);
        // Codes 0 and 1 both count as Pass. Sub codes 7, 8 and 9 name the step that timed out.
        env.lines.add(code == 0 || code == 1 ? "    Result: Pass\n" : "    *** Result: Error ***\n");
        const char* timeout = sub == 7   ? " Timeout at Erase Step,"
                              : sub == 8 ? " Timeout at Write Step,"
                              : sub == 9 ? " Timeout at Read Step,"
                                         : "";
        env.lines.add(ToolFormat("    Err Code = 0x%04X, Sub Err Code = 0x%04X,%s loop number = %u\n", code, sub,
                                 timeout, loop));
        env.lines.add(UsedTimeLine(usedMs));
        env.lines.add("\n");
    }
    return true;
}

bool SsdInfoReport(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, ReportMode mode) {
    Transport& transport = env.drives.transport();
    int retry = kOdbtRetries;
    ToolGeometry read{page.geometry, page.paramBlock};
    if (!ReadToolFlashGeometry(env, slot, read, GeometryReadScope::Whole)) return ErrorEnd(env, slot, retry);
    AddGeometryLines(env, slot, page.geometry);
    // The short mode stops after the geometry lines.
    if (mode == ReportMode::Short) return true;

    std::array<uint8_t, 1024> sBlock{};
    uint16_t location = 0;
    bool found = false;
    // Only a failed access ends the report here. A missing S block just adds a line.
    if (!LocateSBlock(transport, slot, sBlock, location, found)) return ErrorEnd(env, slot, retry);
    if (!found) {
        env.lines.add("No S Block.\n");
        env.lines.add("\n");
    } else if (!SBlockReport(env, slot, sBlock, location)) {
        return ErrorEnd(env, slot, retry);
    }

    const FlashGeometry& g = page.geometry;
    // Outside word mode the step of 2 visits only even chip numbers.
    const int chipStep = g.Word ? 1 : 2;
    for (int be = 0; be < g.BENum; ++be) {
        for (int chip = 0; chip < 2 * g.Chip; chip += chipStep) {
            // Every chip gets its own three retries of status 40.
            if (slot.errorCode == 0) retry = kOdbtRetries;
            // A false return means a controller access failed. An error set from the read status
            // does not stop the walk.
            if (!ReportChipOdbt(env, page, slot, be, chip, retry)) return ErrorEnd(env, slot, retry);
        }
    }
    // The setup is turned off once, with whatever retry count remains.
    ReadSetupOff(transport, slot, retry);
    return true;
}

}  // namespace nalor
