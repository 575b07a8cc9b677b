// The ODBT tools' pure parts: chip loops, block ranges, package file placement and count, the
// defect list count, the table comparison and the progress texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "tools/OdbtProgress.h"
#include "tools/OdbtToolFiles.h"

namespace nalor {
namespace {

FlashGeometry Geometry(int bes, int ces, bool word, int perPackage, bool ioBus16 = false) {
    FlashGeometry g{};
    g.BENum = uint8_t(bes);
    g.Chip = uint8_t(ces);
    g.Word = word ? 1 : 0;
    g.CEperPkg = uint8_t(perPackage);
    g.IOBus16 = ioBus16 ? 1 : 0;
    g.DieLimit = 1;
    g.PhyBlksPerChip = 1024;
    g.PhyBlksPerDie = 1024;
    return g;
}

OdbtTable Table(std::vector<uint16_t> words) {
    OdbtTable table{};
    for (size_t i = 0; i < kOdbtTableWords; ++i) SetTableWord(table, i, 0xFFFF);
    for (size_t i = 0; i < words.size(); ++i) SetTableWord(table, i, words[i]);
    return table;
}

TEST(OdbtToolFiles, ChipLoopsStepByWordModeAndStayInsideTheTable) {
    auto chips = [](const FlashGeometry& g) {
        std::string text;
        for (const OdbtChip& c : OdbtChips(g)) text += std::to_string(c.be) + ":" + std::to_string(c.chip) + " ";
        return text;
    };
    EXPECT_EQ(chips(Geometry(1, 2, false, 2)), "0:0 0:2 ");
    EXPECT_EQ(chips(Geometry(2, 1, true, 1)), "0:0 0:1 1:0 1:1 ");
    // More BEs or CEs than the ODBT block table has rows and columns for are not visited.
    EXPECT_EQ(OdbtChips(Geometry(6, 8, true, 1)).size(), kMaxBe * kMaxCePositions);
}

TEST(OdbtToolFiles, BlockRangesCoverTheWholeChipOrItsFirstAndLastDie) {
    FlashGeometry g = Geometry(1, 1, false, 1);
    EXPECT_EQ(ChipBlockRanges(g), (std::vector<BlockRange>{{0, 1024}}));
    g.DieLimit = 2;
    g.PhyBlksPerDie = 512;
    EXPECT_EQ(ChipBlockRanges(g), (std::vector<BlockRange>{{0, 1024}}));
    g.DieLimit = 4;
    g.PhyBlksPerDie = 256;
    EXPECT_EQ(ChipBlockRanges(g), (std::vector<BlockRange>{{0, 256}, {768, 1024}}));
    // A die size that would make the ranges overlap or empty scans the whole chip.
    g.PhyBlksPerDie = 0;
    EXPECT_EQ(ChipBlockRanges(g), (std::vector<BlockRange>{{0, 1024}}));
    g.PhyBlksPerDie = 600;
    EXPECT_EQ(ChipBlockRanges(g), (std::vector<BlockRange>{{0, 1024}}));
}

TEST(OdbtToolFiles, PackageFilesAndOffsets) {
    struct Case {
        FlashGeometry geometry;
        OdbtChip chip;
        const char* path;
        uint32_t offset;
    };
    const Case cases[] = {
        {Geometry(1, 2, false, 2), {0, 0}, "w/ODBT_BE0_PKG0.bin", 0},
        {Geometry(1, 2, false, 2), {0, 2}, "w/ODBT_BE0_PKG0.bin", 1024},
        {Geometry(1, 4, true, 2), {0, 1}, "w/ODBT_BE0_PKG1.bin", 0},
        {Geometry(1, 4, true, 2), {0, 5}, "w/ODBT_BE0_PKG3.bin", 0},
        {Geometry(2, 4, true, 2), {1, 6}, "w/ODBT_BE1_PKG2.bin", 1024},
        // A 16-bit bus puts both channels of a package's CEs in one file, each in its own slot.
        {Geometry(1, 2, true, 2, true), {0, 1}, "w/ODBT_BE0_PKG0.bin", 1024},
        {Geometry(1, 2, true, 2, true), {0, 3}, "w/ODBT_BE0_PKG0.bin", 3072},
    };
    for (const Case& c : cases) {
        const OdbtToolFile file = OdbtToolFileOf("w", c.geometry, c.chip);
        EXPECT_EQ(file.path, c.path) << c.chip.be << ":" << c.chip.chip;
        EXPECT_EQ(file.offset, c.offset) << c.chip.be << ":" << c.chip.chip;
    }
    EXPECT_EQ(OdbtToolFileOf("", Geometry(1, 1, false, 1), {0, 0}).path, "ODBT_BE0_PKG0.bin");
}

TEST(OdbtToolFiles, FileCountIsTheFilesTheChipLoopWrites) {
    EXPECT_EQ(OdbtToolFileCount("", Geometry(1, 2, false, 2)), 1);
    EXPECT_EQ(OdbtToolFileCount("", Geometry(2, 4, true, 1)), 16);
    EXPECT_EQ(OdbtToolFileCount("", Geometry(2, 4, false, 2)), 4);
    EXPECT_EQ(OdbtToolFileCount("", Geometry(1, 2, true, 2, true)), 1);
    // Fewer CEs than a package holds still make one file.
    EXPECT_EQ(OdbtToolFileCount("", Geometry(1, 2, false, 4)), 1);
}

TEST(OdbtToolFiles, TablesShareTheirPackageFileAndReadBack) {
    const std::filesystem::path folder = testing::FreshTestFolder();
    const FlashGeometry g = Geometry(1, 2, false, 2);
    const OdbtToolFile second = OdbtToolFileOf(folder.string(), g, {0, 2});
    const OdbtToolFile first = OdbtToolFileOf(folder.string(), g, {0, 0});
    OdbtTable read{};
    EXPECT_EQ(ReadOdbtToolFile(first, read), OdbtFileRead::CannotOpen);

    ASSERT_TRUE(WriteOdbtToolFile(second, Table({2, 7, 9})));
    EXPECT_EQ(std::filesystem::file_size(second.path), 2048u);
    ASSERT_TRUE(WriteOdbtToolFile(first, Table({1, 5})));  // in place: the second table stays
    EXPECT_EQ(std::filesystem::file_size(first.path), 2048u);
    ASSERT_EQ(ReadOdbtToolFile(second, read), OdbtFileRead::Ok);
    EXPECT_EQ(read, Table({2, 7, 9}));
    ASSERT_EQ(ReadOdbtToolFile(first, read), OdbtFileRead::Ok);
    EXPECT_EQ(read, Table({1, 5}));

    std::filesystem::resize_file(first.path, 1500);
    EXPECT_EQ(ReadOdbtToolFile(second, read), OdbtFileRead::Short);
    EXPECT_FALSE(WriteOdbtToolFile({(folder / "no-folder" / "x.bin").string(), 0}, Table({0})));
}

TEST(OdbtToolFiles, DefectListCountStopsAtTheEndMarkOrTheTable) {
    OdbtTable list = Table({0x1234, 3, 17, 0xFFFF, 40});
    CountDefectList(list);
    EXPECT_EQ(TableWord(list, 0), 2);
    EXPECT_EQ(DefectEntryLines(list), (std::vector<std::string>{"    ( 1) block=0x0003(3)\n",
                                                                "    ( 2) block=0x0011(17)\n"}));
    // A list without an end mark counts the 511 words the table has, no more.
    for (size_t i = 1; i < kOdbtTableWords; ++i) SetTableWord(list, i, uint16_t(i));
    CountDefectList(list);
    EXPECT_EQ(TableWord(list, 0), 511);
    EXPECT_EQ(DefectEntryLines(list).size(), 511u);
    EXPECT_EQ(DefectEntryLines(list).back(), "    (511) block=0x01FF(511)\n");
}

TEST(OdbtToolFiles, TablesAreTheSameUpToTheirCount) {
    const OdbtTable flash = Table({2, 5, 9, 0xFFFF, 0xFFFF});
    EXPECT_TRUE(SameOdbtTables(flash, Table({2, 5, 9, 0x1111, 0})));  // only words beyond the count differ
    EXPECT_FALSE(SameOdbtTables(flash, Table({2, 5, 8})));
    EXPECT_FALSE(SameOdbtTables(flash, Table({3, 5, 9, 0xFFFF})));
    // A count beyond the table compares the whole table and never reads past it.
    OdbtTable huge = Table({0xFFFE});
    EXPECT_TRUE(SameOdbtTables(huge, huge));
    OdbtTable other = huge;
    SetTableWord(other, 511, 7);
    EXPECT_FALSE(SameOdbtTables(huge, other));
}

TEST(OdbtToolFiles, ContentLinesListTheEntriesWithoutATrailingComma) {
    EXPECT_EQ(OdbtContentLine("    Flash ODBT content(2 defect):", Table({2, 5, 0x1A})),
              "    Flash ODBT content(2 defect): 0x0005, 0x001A\n");
    EXPECT_EQ(OdbtContentLine("     ODBT File content(0 defect):", Table({0})), "     ODBT File content(0 defect):\n");
}

TEST(OdbtProgress, PositionsTextsAndElapsedTime) {
    FlashGeometry byteMode = Geometry(2, 4, false, 1);
    EXPECT_EQ(OdbtProgressPosition(byteMode, 0, 0, 0), 0u);
    EXPECT_EQ(OdbtProgressPosition(byteMode, 1, 6, 256), (1u * 4 + 3) * 1024 + 256);
    EXPECT_EQ(OdbtPositionText(byteMode, 1, 6, 256), "BE1, Chip3, Block = 0x0100(256)");
    FlashGeometry wordMode = Geometry(2, 4, true, 1);
    EXPECT_EQ(OdbtProgressPosition(wordMode, 1, 5, 3), (1u * 8 + 5) * 1024 + 3);
    EXPECT_EQ(OdbtPositionText(wordMode, 1, 5, 3), "BE1, Chip5, Block = 0x0003(3)");
    // The last chunk of the last chip ends before the total block count.
    EXPECT_LT(OdbtProgressPosition(wordMode, 1, 7, 1023), 2u * 4 * 2 * 1024);

    EXPECT_EQ(ElapsedText(0), "00:00:00.000");
    EXPECT_EQ(ElapsedText(3'725'042), "01:02:05.042");
    EXPECT_EQ(ElapsedText(59'999), "00:00:59.999");
}

}  // namespace
}  // namespace nalor
