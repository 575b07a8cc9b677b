// The ODBT tools, Get Defect and R/W Test through the tools' dispatcher on a simulated drive
// formatted by a whole LLF run (or left unformatted where a case needs a drive without ODBTs).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "OdbtToolRig.h"
#include "platform/Bytes.h"
#include "tools/OdbtToolFiles.h"
#include "tools/OdbtToolScans.h"

namespace nalor::odbttest {
namespace {

// Counts overlapping matches, because each search resumes one character past the last hit:
// Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Reads one table from a package file at the given byte offset. A failed read is recorded as a
// non-fatal test failure naming the path, and the zero-initialised table is still returned so the
// caller's later checks run.
OdbtTable ReadTable(const std::filesystem::path& path, uint32_t offset) {
    OdbtTable table{};
    EXPECT_EQ(ReadOdbtToolFile({path.string(), offset}, table), OdbtFileRead::Ok) << path;
    return table;
}

// Overwrites the two bytes of table word `word`, high byte first, at offset + 2 × word. For
// example, word 1 of the table at offset 1024 lands on bytes 1026 and 1027. Opening for both input
// and output keeps the rest of the file in place instead of truncating it.
void PatchWord(const std::filesystem::path& path, uint32_t offset, size_t word, uint16_t value) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(offset + 2 * word));
    const char bytes[2] = {char(value >> 8), char(value)};
    file.write(bytes, 2);
}

// The rom-a drive: 2 BEs, 4 CEs in word mode, 2 CEs per package: 16 chips in 8 package files.
constexpr size_t kChips = 16;

// Walks the whole ODBT cycle on a formatted drive. It saves to files, erases the ODBT blocks,
// checks none is left, builds them back from the files and compares flash with files. Finally it
// formats again, where the LLF must take the second-time path and find an ODBT on each of the 16
// chips.
TEST(OdbtTools, SaveEraseBuildCompareRoundTripAndTheNextLlfFindsTheOdbts) {
    OdbtRig rig;
    ASSERT_TRUE(rig.format());

    ASSERT_TRUE(rig.action(kActionSaveOdbt));
    EXPECT_EQ(Count(rig.lines.text(), "Save BE"), kChips) << rig.lines.text();
    // Chip 5 of BE1 goes to PKG3 by the mapping traced in the Create test: 5 % 2 + 5 / 4 × 2 = 3,
    // at offset 0 since 5 / 2 % 2 = 0. 0x206F (8303) is the last block of a chip with 8304 blocks.
    EXPECT_TRUE(rig.lines.has("Save BE1, Chip5, ODBT Block = 0x206F(8303) to file: " +
                              rig.file("ODBT_BE1_PKG3.bin").string() + "\n"));
    EXPECT_EQ(rig.lines.lines.back(), "   Save Flash ODBT to files done!\n");
    // Two BEs of four package files each, every file 2048 bytes: two 1024-byte tables, one per
    // chip of the package.
    for (int be = 0; be < 2; ++be) {
        for (int package = 0; package < 4; ++package) {
            const auto path = rig.file("ODBT_BE" + std::to_string(be) + "_PKG" + std::to_string(package) + ".bin");
            EXPECT_EQ(std::filesystem::file_size(path), 2048u) << path;
        }
    }
    // The files never list the ODBT block itself.
    const OdbtTable saved = ReadTable(rig.file("ODBT_BE0_PKG0.bin"), 0);
    // Word 0 holds the entry count, and words 1 to count hold the listed blocks.
    ASSERT_GT(TableWord(saved, 0), 0);
    for (size_t i = 1; i <= TableCount(saved); ++i) EXPECT_NE(TableWord(saved, i), 0x206F);

    // Function 6 is the Erase ODBT Only erase, as the erase-type line checked in a later test
    // shows; it logs one erase per chip.
    ASSERT_TRUE(rig.function(6));
    EXPECT_EQ(Count(rig.lines.text(), "Erase BE="), kChips);
    EXPECT_TRUE(rig.lines.has("Erase BE=0, Chip=3, ODBT Block=0x206F(8303)\n"));
    ASSERT_TRUE(rig.action(kActionSsdInfo));
    EXPECT_EQ(Count(rig.lines.text(), ", No ODBT Block\n"), kChips);

    ASSERT_TRUE(rig.action(kActionBuildOdbt));
    // BE0 chip 3 is read from PKG1 at 0x0400: its package is 3 % 2 + 0 = 1, and 3 / 2 % 2 = 1
    // picks the second 1024-byte table.
    EXPECT_TRUE(rig.lines.has("Using ODBT file: " + rig.file("ODBT_BE0_PKG1.bin").string() +
                              ", offset=0x0400, at BE=0, Chip=3, Block=0x206F(8303) \n"))
        << rig.lines.text();
    EXPECT_EQ(rig.lines.lines.back(), "   Write ODBT files to flash done!\n");

    // Boxes from the earlier steps are taken here so that the emptiness check after Compare sees
    // only Compare's own boxes.
    rig.takeBoxes();
    ASSERT_TRUE(rig.action(kActionCompareOdbt));
    EXPECT_EQ(Count(rig.lines.text(), " is the same\n"), kChips) << rig.lines.text();
    EXPECT_TRUE(rig.takeBoxes().empty());  // the built tables list their own block again
    EXPECT_EQ(Count(rig.lines.text(), "mismatch"), 0u);
    EXPECT_EQ(rig.lines.lines.back(), "   Compare Flash ODBT with files done!\n");

    std::string log;
    // A second format, with its log kept, shows how the LLF treats a drive whose ODBTs were
    // rebuilt from the files.
    ASSERT_TRUE(rig.format(&log)) << log;
    EXPECT_NE(log.find("[Second Time LLF!!!]"), std::string::npos);
    EXPECT_EQ(Count(log, "===> ODBT Exist"), kChips) << log;
    EXPECT_EQ(Count(log, "ODBT not Exist"), 0u);
}

TEST(OdbtTools, CreateIsRefusedWhileAnyChipHasAnOdbt) {
    OdbtRig rig("rom-a,odbt-missing=0:0");
    ASSERT_TRUE(rig.format());
    rig.takeBoxes();
    // The refusal names BE0 chip 1, and no package file is written.
    EXPECT_FALSE(rig.action(kActionCreateOdbt));
    const auto boxes = rig.takeBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Flash BE=0, Chip=1 has built ODBT already\n Create ODBT files abort!");
    EXPECT_EQ(boxes.back().caption, "Create ODBT Files");
    EXPECT_EQ(rig.lines.lines.back(), "    Flash BE=0, Chip=1 has built ODBT already, Create ODBT files abort!\n");
    EXPECT_FALSE(std::filesystem::exists(rig.file("ODBT_BE0_PKG0.bin")));
}

// Saves, keeps a copy of BE1's four package files, erases the ODBTs, then lets Create rebuild the
// files from the defect marks; each of BE1's eight tables must equal its saved copy. The progress
// record is reset so that range and positions below belong to Create alone.
TEST(OdbtTools, CreateWritesTheMarkedBlocksOfEveryChipAsTheLlfListedThem) {
    OdbtRig rig;
    ASSERT_TRUE(rig.format());
    ASSERT_TRUE(rig.action(kActionSaveOdbt));
    std::filesystem::create_directory(rig.file("saved"));
    for (int package = 0; package < 4; ++package) {
        const std::string name = "ODBT_BE1_PKG" + std::to_string(package) + ".bin";
        std::filesystem::copy_file(rig.file(name), rig.file("saved") / name);
    }
    ASSERT_TRUE(rig.function(6));
    rig.takeBoxes();
    rig.progress = RecordedProgress{};

    ASSERT_TRUE(rig.action(kActionCreateOdbt)) << rig.lines.text();
    EXPECT_TRUE(rig.lines.has("    Now Create ODBT files from checking defect mark in flash\n"));
    EXPECT_EQ(rig.lines.lines.back(), "    Create 8 ODBT file(s) done!\n");
    const auto boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Create ODBT 8 file(s) done!\n");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Information);
    for (int chip = 0; chip < 8; ++chip) {
        // Chip-to-file mapping: the package is chip % 2 + chip / 4 × 2 and the table offset is
        // (chip / 2 % 2) × 1024. Chip 6, for example, gives package 2 at offset 1024.
        const OdbtToolFile file = {rig.file("ODBT_BE1_PKG" + std::to_string(chip % 2 + chip / 4 * 2) + ".bin").string(),
                                   uint32_t(chip / 2 % 2) * 1024};
        const OdbtTable created = ReadTable(file.path, file.offset);
        const OdbtTable saved = ReadTable(rig.file("saved") / std::filesystem::path(file.path).filename(), file.offset);
        EXPECT_TRUE(SameOdbtTables(created, saved)) << chip;
        EXPECT_TRUE(rig.lines.has("BE=1, Chip=" + std::to_string(chip) + " has " + std::to_string(TableWord(saved, 0)) +
                                  " defect blocks, Write to ODBT file: " + file.path + "\n"));
    }

    // Progress over every block of the drive, chunk by chunk, ending at the total.
    const uint32_t total = rig.progress.range;
    // 2 BEs × 4 CEs × 2 make the 16 chips, each with 8304 blocks: 132864 blocks in all.
    EXPECT_EQ(total, 2u * 4 * 2 * 8304);
    ASSERT_FALSE(rig.progress.positions.empty());
    EXPECT_EQ(rig.progress.positions.front(), 0u);
    EXPECT_EQ(rig.progress.positions.back(), total);
    // The last text names block 0x2000 (8192) of BE1 chip 7, not its last block 8303, so a text is
    // not given for every block.
    EXPECT_EQ(rig.progress.texts.back(), "BE1, Chip7, Block = 0x2000(8192)");
    // The fake clock has not moved when the first elapsed text is shown.
    EXPECT_EQ(rig.progress.elapsed.front(), "00:00:00.000");
}

TEST(OdbtTools, CreateOnOneBeTwoCesWritesOnePackageFile) {
    OdbtRig rig("rom-a,be=1,chip=2,word=0,ce-per-pkg=2,odbt=none,bad-rate=0,bad-block=0:2:77");
    // Clearing the ini file name leaves the geometry to the drive's profile. With one BE, both
    // chips' lines name PKG0, and chip 2's single bad block 77 shows up as word 1 of the table at
    // offset 1024 (2 / 2 % 2 = 1).
    rig.config.iniFileName[0] = '\0';  // the drive's own geometry
    ASSERT_TRUE(rig.action(kActionCreateOdbt)) << rig.lines.text();
    const std::string file = rig.file("ODBT_BE0_PKG0.bin").string();
    EXPECT_EQ(Count(rig.lines.text(), "Write to ODBT file: " + file + "\n"), 2u) << rig.lines.text();
    EXPECT_TRUE(rig.lines.has("BE=0, Chip=2 has 1 defect blocks, Write to ODBT file: " + file + "\n"));
    EXPECT_TRUE(rig.lines.has("    ( 1) block=0x004D(77)\n"));
    EXPECT_EQ(rig.lines.lines.back(), "    Create 1 ODBT file(s) done!\n");
    EXPECT_EQ(std::filesystem::file_size(file), 2048u);
    EXPECT_EQ(TableWord(ReadTable(file, 1024), 1), 77);
    // Only the one package file is made in the test's folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.folder), {}), 1);
}

// Removing BE1's PKG0 makes Build stop there. The 8 BE0 chips are written first, then the lost
// file ends the run with one box. SSD info then shows 8 chips without an ODBT, among them BE1 chip
// 0, while BE0 chip 7 has its block back.
TEST(OdbtTools, BuildStopsAtAMissingPackageFileAfterTheEarlierChips) {
    OdbtRig rig;
    ASSERT_TRUE(rig.format());
    ASSERT_TRUE(rig.action(kActionSaveOdbt));
    std::filesystem::remove(rig.file("ODBT_BE1_PKG0.bin"));
    ASSERT_TRUE(rig.function(6));
    rig.takeBoxes();

    EXPECT_FALSE(rig.action(kActionBuildOdbt));
    const std::string lost = "   Lost ODBT file: " + rig.file("ODBT_BE1_PKG0.bin").string() + "\n";
    EXPECT_EQ(rig.lines.lines.back(), lost);
    EXPECT_EQ(Count(rig.lines.text(), "Using ODBT file: "), 8u);
    const auto boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, lost);
    EXPECT_EQ(boxes[0].caption, "Build Flash ODBT from Files");

    ASSERT_TRUE(rig.action(kActionSsdInfo));
    EXPECT_EQ(Count(rig.lines.text(), ", No ODBT Block\n"), 8u);
    EXPECT_TRUE(rig.lines.has("BE1, Chip0, No ODBT Block\n"));
    EXPECT_EQ(Count(rig.lines.text(), "BE0, Chip7, ODBT Block = 0x206F(8303)"), 1u);
}

// Damages BE0's files in four ways. Chip 0 gets a changed word just past its count, which Compare
// must ignore. Chip 2 gets its first entry changed, the only mismatch. Chips 1 and 3 lose their
// file, and chips 4 and 6 share a file cut to 1000 bytes, too short even for the first 1024-byte
// table.
TEST(OdbtTools, CompareLooksOnlyAtTheCountedEntries) {
    OdbtRig rig;
    ASSERT_TRUE(rig.format());
    ASSERT_TRUE(rig.action(kActionSaveOdbt));
    const auto pkg0 = rig.file("ODBT_BE0_PKG0.bin");
    const OdbtTable saved = ReadTable(pkg0, 0);
    const uint16_t n = TableWord(saved, 0);
    // Index n + 1 is the first word after the n counted entries of chip 0's table at offset 0.
    PatchWord(pkg0, 0, size_t(n) + 1, 0x1234);  // chip 0: beyond the count
    // Chip 2 sits in PKG0 at offset 1024, since 2 % 2 + 0 = 0 and 2 / 2 % 2 = 1.
    PatchWord(pkg0, 1024, 1, 0x0003);          // chip 2: its first entry
    std::filesystem::remove(rig.file("ODBT_BE0_PKG1.bin"));        // chips 1 and 3
    std::filesystem::resize_file(rig.file("ODBT_BE0_PKG2.bin"), 1000);  // chips 4 and 6
    rig.takeBoxes();

    EXPECT_FALSE(rig.action(kActionCompareOdbt));  // not every chip is the same
    const std::string text = rig.lines.text();
    EXPECT_TRUE(rig.lines.has("BE0, Chip0, ODBT Block = 0x206F(8303), Comparing with file " + pkg0.string() +
                              " is the same\n"))
        << text;
    EXPECT_TRUE(rig.lines.has("BE0, Chip2, ODBT Block = 0x206F(8303), Comparing with file " + pkg0.string() +
                              " is mismatch\n"));
    EXPECT_TRUE(rig.lines.has("BE0, Chip1, No ODBT file: " + rig.file("ODBT_BE0_PKG1.bin").string() +
                              ", Can not compare with ODBT in Flash\n"));
    EXPECT_EQ(Count(text, "mismatch"), 1u);
    // Chips 5 and 7 map to PKG3, which is left whole.
    EXPECT_EQ(Count(text, " is the same\n"), 11u);  // BE 0 chips 0, 5 and 7, and the 8 chips of BE 1
    const OdbtTable flash2 = ReadTable(pkg0, 1024);
    // The patched table must count at least one entry; otherwise word 1 would lie outside the
    // count and could not cause the mismatch.
    ASSERT_GE(TableWord(flash2, 0), 1);
    // The one mismatch dumps each of the two tables once.
    EXPECT_EQ(Count(text, "    Flash ODBT content("), 1u);
    EXPECT_EQ(Count(text, "     ODBT File content("), 1u);
    const auto boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 2u);  // chips 4 and 6 read short
    EXPECT_EQ(boxes[0].text, "Can not read file " + rig.file("ODBT_BE0_PKG2.bin").string() + " correctly\n");
    EXPECT_EQ(boxes[0].caption, "Compare ODBT");
}

// On a drive with no ODBTs, Erase ODBT Only still asks first and reports each chip as having no
// ODBT, but issues no erase.
TEST(OdbtTools, EraseOdbtOnlyOnADriveWithoutOdbtsErasesNothing) {
    OdbtRig rig("rom-a,odbt=none");
    ASSERT_TRUE(rig.function(6));
    EXPECT_EQ(Count(rig.lines.text(), ", No ODBT Block\n"), kChips);
    EXPECT_TRUE(rig.lines.has("Erase Type = Erase ODBT Only\n"));
    EXPECT_EQ(Count(rig.lines.text(), "Erase BE="), 0u);
    EXPECT_EQ(rig.lines.lines.back(), "    Erase Type = Erase ODBT Only done!\n");
    const auto boxes = rig.takeBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().text, "Erase Type = Erase ODBT Only\n Are you sure ?");
}

TEST(OdbtTools, EraseAllErasesEveryChipInChunks) {
    OdbtRig rig;
    ASSERT_TRUE(rig.format());
    ASSERT_TRUE(rig.function(5));
    EXPECT_EQ(Count(rig.lines.text(), "Erase BE="), kChips);
    EXPECT_TRUE(rig.lines.has("Erase BE=1, Chip=6, Blocks per Chip=0x2070(8304)\n"));
    EXPECT_EQ(rig.lines.lines.back(), "    Erase Type = Erase ALL done!\n");
    EXPECT_EQ(rig.progress.positions.back(), rig.progress.range);
    // Function 5 erases every block of each chip. 8304 blocks in 256-block chunks make 33 chunks
    // per chip (32 × 256 + 112), so the positions are 1 start + 16 × 33 + 1 end = 530.
    EXPECT_EQ(rig.progress.positions.size(), 2 + kChips * 33);  // 0, 33 chunks of 256 per chip, the end
    ASSERT_TRUE(rig.action(kActionSsdInfo));
    EXPECT_EQ(Count(rig.lines.text(), ", No ODBT Block\n"), kChips);
}

TEST(OdbtTools, RwTestAsksFirstAndListsEachChip) {
    // The profile fails an erase at BE1 chip 3 block 0. In the CE form chip 3 reads CE=01, CH=01,
    // the same form the 0x0301 failure-text case shows.
    OdbtRig rig("rom-a,erase-fail=1:3:0");
    // The queued No answers the confirmation box, so the first run stops before any test line; no
    // answer is queued for the second run.
    rig.ui.queueAnswer(MessageAnswer::No);
    EXPECT_FALSE(rig.action(kActionRwTest));
    EXPECT_EQ(Count(rig.lines.text(), "Erase Write Read Test"), 0u);

    ASSERT_TRUE(rig.action(kActionRwTest)) << rig.lines.text();
    EXPECT_TRUE(rig.lines.has("    Erase Write Read Test...\n\n\n"));
    EXPECT_EQ(Count(rig.lines.text(), " blocks Error\n"), kChips);
    EXPECT_TRUE(rig.lines.has("BE=00, CE=00, CH=00 has 0 blocks Error\n"));
    EXPECT_TRUE(rig.lines.has("BE=01, CE=01, CH=01 has 1 blocks Error\n")) << rig.lines.text();
    EXPECT_TRUE(rig.lines.has("    ( 1) block=0x0000(0)\n"));
    EXPECT_EQ(rig.lines.lines.back(), "    R/W Test Done!\n");
}

TEST(OdbtTools, GetDefectTestScansIntoTheFiles) {
    // An erase failure at BE0 chip 1 block 300 must show up in chip 1's table, which is PKG1 at
    // offset 0 (1 % 2 + 0 = 1, 1 / 2 % 2 = 0).
    OdbtRig rig("rom-a,erase-fail=0:1:300");
    ASSERT_TRUE(rig.action(kActionGetDefect)) << rig.lines.text();
    const std::string pkg1 = rig.file("ODBT_BE0_PKG1.bin").string();
    EXPECT_NE(rig.lines.text().find("BE=00, CE=00, CH=01 has "), std::string::npos);
    EXPECT_NE(rig.lines.text().find(") block=0x012C(300)\n"), std::string::npos);
    EXPECT_EQ(rig.lines.lines.back(), "    Create 8 ODBT file(s) done!\n");
    const OdbtTable table = ReadTable(pkg1, 0);
    bool listed = false;
    for (size_t i = 1; i <= TableCount(table); ++i) listed |= TableWord(table, i) == 300;
    EXPECT_TRUE(listed);
    EXPECT_EQ(rig.takeBoxes().back().text, "Create ODBT 8 file(s) done!\n");
}

TEST(OdbtTools, FailuresEndWithTheirBoxes) {
    {  // a mark scan the drive never finishes
        // The hang-step profile leaves the mark scan unfinished, and Create ends with the 0xFF
        // error box.
        OdbtRig rig("rom-a,odbt=none,hang-step=0x18");
        EXPECT_FALSE(rig.action(kActionCreateOdbt));
        const auto boxes = rig.takeBoxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, "Error code: 0xFF \n");
        EXPECT_EQ(boxes.back().caption, "Create ODBT Files");
    }
    {  // a working folder that cannot take files: every chip's box, and the run goes on
        OdbtRig rig("rom-a,odbt=none");
        // With the station folder pointed at a folder that does not exist, every file open fails.
        // The tool gives one box per chip plus one more after them, and still returns true.
        rig.station.stationFolder = (rig.folder / "missing").string();
        EXPECT_TRUE(rig.action(kActionCreateOdbt));
        const auto boxes = rig.takeBoxes();
        EXPECT_EQ(Count(rig.lines.text(), "Write to ODBT file: "), kChips);
        ASSERT_EQ(boxes.size(), kChips + 1);
        EXPECT_EQ(boxes[0].text, "Can not open file: " + (rig.folder / "missing" / "ODBT_BE0_PKG0.bin").string() +
                                     " \n for saving ODBT");
        EXPECT_EQ(boxes[0].caption, "Save ODBT");
    }
}

// The drive goes away at points spread over each tool (before the closing step): every run ends
// with a failure, the files it opened closed, and no crash.
TEST(OdbtTools, ADriveThatDisappearsMidToolEndsTheTool) {
    // Each case gives the tool, the drive profile, and whether the drive is formatted before the
    // run.
    struct Case {
        int action;
        const char* profile;
        bool formatted;
    };
    const Case cases[] = {
        {kActionCreateOdbt, "rom-a,odbt=none", false}, {kActionGetDefect, "rom-a", false},
        {kActionRwTest, "rom-a", false},               {kActionEraseAll, "rom-a", false},
        {kActionSaveOdbt, "rom-a", true},              {kActionCompareOdbt, "rom-a", true},
    };
    for (const Case& c : cases) {
        // Compare needs the files that a save makes first.
        auto prepare = [&](OdbtRig& rig) {
            // Only the Save and Compare cases format first; a failed format or save fails the
            // preparation.
            if (c.formatted && !rig.format()) return false;
            return c.action != kActionCompareOdbt || rig.action(kActionSaveOdbt);
        };
        // A clean run in its own scope measures the tool's transfers from start to end before the
        // faulty runs.
        uint64_t start = 0, end = 0;
        {
            OdbtRig rig(c.profile);
            ASSERT_TRUE(prepare(rig));
            start = rig.drive->counters().transfers;
            ASSERT_TRUE(rig.action(c.action)) << c.action << rig.lines.text();
            end = rig.drive->counters().transfers;
        }
        const uint64_t closing = 3;  // the closing step's word write
        // Cut points start a third of the way into the tool's transfers and step by a seventh,
        // stopping short of the closing transfers. For start 100 and end 800, the drive disappears
        // after transfers 333, 433, 533, 633 and 733.
        for (uint64_t at = start + (end - start) / 3; at + closing < end; at += (end - start) / 7) {
            // Each cut gets a fresh drive that goes away after the given transfer count, prepared
            // the same way as the clean run.
            OdbtRig rig(std::string(c.profile) + ",disappear-after=" + std::to_string(at));
            ASSERT_TRUE(prepare(rig));
            EXPECT_FALSE(rig.action(c.action)) << c.action << " after " << at << "\n" << rig.lines.text();
        }
    }
}

// Location 0x0301 reads as BE 1, chip 3 in both forms, and code 0xFF carries no location line.
// Code 63 adds the defect count with its share of the chip's blocks: 512 / 8192 = 6.25%.
TEST(OdbtTools, DefectScanFailureTexts) {
    struct Case {
        int32_t code;
        uint32_t location;
        bool ceForm;
        const char* text;
    };
    const Case cases[] = {
        {0xFF, 0x0301, false, "Error code: 0xFF \n"},
        {35, 0x0301, false, "Error code: 0x23 \nerr at BE=1, Chip=3"},
        {40, 0x0301, true, "Error code: 0x28 \nerr at BE=01, CE=01, CH=01"},
        {63, ScanLocation(1, 2, 512), false,
         "Error code: 0x3F \nerr at BE=1, Chip=2\n    defect number = 512, ratio = 6.25%"},
    };
    for (const Case& c : cases) {
        // A fresh slot for port 0 gets only the fields the text reads.
        PortSlot slot = MakeInitialSlot(0);
        slot.blocksPerChip = 8192;
        slot.errorCode = c.code;
        slot.errorLocation = c.location;
        EXPECT_EQ(DefectScanFailureText(slot, c.ceForm), c.text) << c.code;
    }
    PortSlot unknown = MakeInitialSlot(0);  // no per-chip block count: no ratio to speak of
    unknown.errorCode = 63;
    // Per the expected text, ScanLocation(0, 0, 9) names BE 0, chip 0 and 9 defects.
    unknown.errorLocation = ScanLocation(0, 0, 9);
    EXPECT_EQ(DefectScanFailureText(unknown, true),
              "Error code: 0x3F \nerr at BE=00, CE=00, CH=00\n    defect number = 9, ratio = 0.00%");
}

}  // namespace
}  // namespace nalor::odbttest
