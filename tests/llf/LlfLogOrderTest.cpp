// A whole run's log against the simulated firmware: the report lines of every stage, in order,
// for first-time and second-time runs on both ROMs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LlfTestRig.h"

namespace nalor::test {
namespace {

// Splits the log at every "\r\n" and always keeps the piece after the last one, so "a\r\nb" gives
// {"a", "b"}, a log ending in "\r\n" gives a trailing empty line, and an empty log gives one empty
// line.
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = log.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(log.substr(start, at - start));
    lines.push_back(log.substr(start));
    return lines;
}

// One '*' in an expected line stands for any text.
bool Matches(const std::string& line, const std::string& want) {
    // Only the first '*' is a wildcard; any later '*' becomes part of the tail. For the 34-star
    // banner pattern, head is empty and tail is 33 stars, so the line must end in 33 stars.
    const size_t star = want.find('*');
    if (star == std::string::npos) return line == want;
    const std::string head = want.substr(0, star), tail = want.substr(star + 1);
    // The size check keeps head and tail from overlapping. Without it, "ab*ba" would accept "aba"
    // because both compares pass on shared characters.
    return line.size() >= head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Every expected line must come after the previous one.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& expected) {
    // Unrelated log lines may sit between expected ones. Each expected line uses up the log line
    // it matched, so two identical expected lines need two log lines.
    const std::vector<std::string> lines = LogLines(log);
    size_t next = 0;
    for (const std::string& want : expected) {
        size_t i = next;
        while (i < lines.size() && !Matches(lines[i], want)) ++i;
        // ASSERT_LT returns only from this helper, not from the calling test. The caller's later
        // EXPECTs still run after a miss.
        ASSERT_LT(i, lines.size()) << "missing or out of order: \"" << want << "\"\n" << log;
        next = i + 1;
    }
}

// Joins the stage lists in argument order, giving the expected sequence for one whole run.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Lines without '*' must match exactly, including tabs and trailing spaces.
const std::vector<std::string> kHeader = {
    "[ *", " ==============================================================", "[ORDER INFORMATION]",
    "Work Order: *", "BOM  : *", "Weekly Code: *", "Serial Number: *", "Windows Version: *", "MP Version: *",
    "USB Port\t:1", "Check RAM Version...",
};
const std::vector<std::string> kCodeDownload = {
    "Qz7150 Low Level Format Start ...", "Load Flash INI to SDRAM...", " --->FlashINI Path: *",
    "Load Bank3 FW Code to PRAM...", " --->CodeFile Path: *",
};
// The fixed values are the flash parameters the simulated drive reports for both ROMs; only the
// DRAM test and preserve or group lines vary.
const std::vector<std::string> kFlash = {
    " >>>Test DRAM =64MB and SRAM...*", " >>>Reset Every CE!!<<<",
    " ==============================================================", "[Flash Parameter]",
    "Flash ID  : 5A 3C 98 92 76 ", "Package: DDP", "BE Num:  2", "Chip:  4", "Word:  1", "DieLimit:  2",
    "Bank Num:  8", "CEperPkg:  2", "PhyBlksPerDie: 4152", "PhyBlksPerChip:  8304", "DramPreserveGroupNum: *",
    "DramPreserveInterval: *", "GroupNum: *", "GangNum: 256", "BufSplitNum:  4", "part:  4", "GangSizeShift: 16",
    "ReplaceMode:  0", "EraseDelay: 10 ms", " ==============================================================",
    " >>> Search ODBT<<<",
};
// Shared by both runs and both ROMs: erase, defect counts per CE, then S block and P&C group
// placement.
const std::vector<std::string> kDefectsAndErase = {
    ">>>Erase User Block<<<", "  + Erase Group Range (0 ~ *",
    ">>>Get Defect Block Count<<<", "BE_0, CH_0, CE_0 :Defect Block Count: *", "BE_1, CH_1, CE_3 :Defect Block Count: *",
    "+ Total Defect Block: *", " >>> Search Good Block Place the Sblock<<<",
    " >>> Search Good Group Place the P&C Group<<<", " >>> Setting S Block Content<<<", "+ S Block[0]: 0x*",
    "+ S Block[1]: 0x*", "+ Para Group[0]: 0x*", "+ Para Group[1]: 0x*", "+ Code Group[0]: 0x*",
    "+ Code Group[1]: 0x*",
};
// Closes every successful run; the '*' lines allow any LBA, size and time.
const std::vector<std::string> kCapacityAndEnd = {
    "+ Disk Max LBA Address: 0x*", "+ Disk size = *", "**********************************", ">>>LLF Success !!!!",
    ">>>Total LLF Time = * Second", "**********************************",
};
// First run only: neither CE has an ODBT yet, so one is built for CE_0.
const std::vector<std::string> kFreshOdbt = {
    "BE_0, CH_0, CE_0 ===> ODBT not Exist", "BE_1, CH_1, CE_3 ===> ODBT not Exist",
    ">>>Record & Program Defect Block<<<", "  + ODBT is not Built, Try to Build it...",
    "BE_0, CH_0, CE_0 :BLOCK: 0x* ===> ODBT Rebuiled",
};
// Second run: the ODBTs built by the first run are found on the same rig.
const std::vector<std::string> kKnownOdbt = {
    "BE_0, CH_0, CE_0 :BLOCK: 0x* ===> ODBT Exist", "BE_1, CH_1, CE_3 :BLOCK: 0x* ===> ODBT Exist",
    ">>>Record & Program Defect Block<<<",
};

// Only the debug line and the system-area write lines differ between the two ROM profiles.
struct RomCase {
    const char* profile;
    const char* debugLine;
    std::vector<std::string> systemAreaWrite;
};

TEST(LlfLogOrder, FirstAndSecondRunsOnBothRomsLogEveryStageInOrder) {
    // rom-a logs a single combined write line, while rom-b logs two separate ones.
    const RomCase roms[] = {
        {"rom-a", "Debug Message: 0,0,4,161E0D3C ", {" >>> Rom 4 Write Sblock & P & C Group <<<"}},
        {"rom-b", "Debug Message: 0,0,4,251910E6 ", {" >>> Write Sblock & Back Door<<<", " >>> Write P & C Group<<<"}},
    };
    // One rig serves both runs, so the ODBTs written in the first run are what makes the second
    // run a second-time run.
    for (const RomCase& rom : roms) {
        SCOPED_TRACE(rom.profile);
        LlfTestRig rig(rom.profile);
        rig.useCodeFile("QZ7150_LLF_AB.bin");
        // run() returning 1 is taken as a successful run.
        ASSERT_EQ(rig.run(), 1) << rig.log;
        // On a first run the "Frist Time" marker comes after the code download. On a second run
        // the marker follows the RAM code date, before the download.
        ExpectInOrder(rig.log, Concat({kHeader, {rom.debugLine, "RAM Code: Date: *"}, kCodeDownload,
                                       {"[Frist Time LLF!!!]"}, kFlash, kFreshOdbt, kDefectsAndErase,
                                       rom.systemAreaWrite, kCapacityAndEnd}));
        EXPECT_EQ(rig.log.find("Second Time LLF"), std::string::npos);

        // Cleared so the second run's checks cannot match lines left over from the first.
        rig.log.clear();
        ASSERT_EQ(rig.run(), 1) << rig.log;
        ExpectInOrder(rig.log, Concat({kHeader, {rom.debugLine, "RAM Code: Date: *", ">>>[Second Time LLF!!!]"},
                                       kCodeDownload, kFlash, kKnownOdbt, kDefectsAndErase, rom.systemAreaWrite,
                                       kCapacityAndEnd}));
        // The second-run log must carry no first-run marker and no missing-ODBT lines.
        EXPECT_EQ(rig.log.find("[Frist Time LLF!!!]"), std::string::npos);
        EXPECT_EQ(rig.log.find("ODBT not Exist"), std::string::npos);
    }
}

}  // namespace
}  // namespace nalor::test
