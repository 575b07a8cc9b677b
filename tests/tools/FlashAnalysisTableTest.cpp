// The bad block and erase count tables: the drive's layouts decoded, and the list lines.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Bytes.h"
#include "tools/BadBlockTable.h"
#include "tools/EraseCountTable.h"

namespace nalor {
namespace {

FlashTableShape Shape(int bes, int ces, int channels, int dies, int planeFactor, uint32_t groups) {
    FlashTableShape s;
    s.bes = bes;
    s.ces = ces;
    s.channels = channels;
    s.dies = dies;
    s.planeFactor = planeFactor;
    s.groups = groups;
    s.banks = uint32_t(bes * ces * dies);
    return s;
}

TEST(FlashAnalysisTable, RowStrideRoundsTwoBytesPerGroupUpToEight) {
    struct Case {
        uint32_t groups, stride;
    };
    for (const Case c : {Case{6, 16}, Case{8, 16}, Case{9, 24}, Case{4, 8}, Case{1, 8}, Case{2076, 4152}}) {
        EXPECT_EQ(EraseRowStride(c.groups), c.stride) << c.groups;
    }
}

TEST(FlashAnalysisTable, MapSizes) {
    // 2 x ceil(floor(banks x G / 2) / 1024) sectors.
    EXPECT_EQ(EarlyBadMapSectors(16, 2076), 2u * 17);
    EXPECT_EQ(EarlyBadMapSectors(1, 2048), 2u);
    EXPECT_EQ(EarlyBadMapSectors(1, 2050), 4u);
    EXPECT_EQ(EarlyBadMapSectors(1, 1), 0u);  // half a byte rounds down to nothing
    // The later-bad length from the drive is believed only as far as the groups need.
    const FlashTableShape shape = Shape(1, 1, 1, 1, 1, 8192);  // 1024 bytes of bits
    EXPECT_EQ(LaterBadMapSectors(shape, 1024), 2u);
    EXPECT_EQ(LaterBadMapSectors(shape, 100), 1u);
    EXPECT_EQ(LaterBadMapSectors(shape, 0xFFFFFFFFu), 2u);
    EXPECT_EQ(EraseTableSectors(Shape(2, 1, 1, 1, 1, 300), 0xFFFFFFFFu), 3u);  // 2 rows of 600 bytes
}

TEST(FlashAnalysisTable, CountsNibblesAndBitsPerBank) {
    // Two banks (BE 0/1 of one CE), 4 groups each.
    const FlashTableShape shape = Shape(2, 1, 1, 1, 1, 4);
    // Early: bank 0 group 1 (odd: high nibble of byte 0) and bank 1 group 2 (even: low nibble of
    // byte 3) are 0; everything else nonzero.
    const std::vector<uint8_t> early{0x0F, 0xFF, 0xFF, 0xF0};
    // Later: bank 0 group 3 (bit 3) and bank 1 groups 0 and 3 (bits 4 and 7).
    const std::vector<uint8_t> later{0x98};
    const BadBlockCounts counts = CountBadGroups(shape, early, later);
    EXPECT_EQ(counts.early, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(counts.later, (std::vector<uint32_t>{1, 2}));

    // A map shorter than the banks need counts nothing beyond its end.
    const BadBlockCounts shortMaps = CountBadGroups(shape, std::vector<uint8_t>{0x0F}, {});
    EXPECT_EQ(shortMaps.early, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(shortMaps.later, (std::vector<uint32_t>{0, 0}));
}

TEST(FlashAnalysisTable, BankOfCountsDiesWithinCesAndBesInnermost) {
    const FlashTableShape shape = Shape(2, 2, 1, 2, 1, 1);
    EXPECT_EQ(BankOf(shape, 0, 0, 0), 0u);
    EXPECT_EQ(BankOf(shape, 1, 0, 0), 1u);
    EXPECT_EQ(BankOf(shape, 0, 0, 1), 2u);
    EXPECT_EQ(BankOf(shape, 1, 1, 1), 7u);
}

TEST(FlashAnalysisTable, BadBlockLinesOneDie) {
    const FlashTableShape shape = Shape(1, 2, 1, 1, 1, 4);
    const BadBlockCounts counts{{3, 0}, {1, 2}};
    const std::vector<std::string> lines = BadBlockLines(shape, counts);
    const std::string separator =
        "\n---------------------------------------------------------------------------------------------------\n";
    EXPECT_EQ(lines, (std::vector<std::string>{"\nPackage\t\tEarly_bad\t\tLater_bad", separator,
                                               "BE 0 CE 0 CH 0\t   3\t\t\t   1\n", "BE 0 CE 1 CH 0\t   0\t\t\t   2\n",
                                               separator, "SUM\t\t  3\t\t\t   3\t\t(Blocks)"}));
}

TEST(FlashAnalysisTable, BadBlockLinesTwoDiesWordModeAndPlanes) {
    // Word mode repeats each bank on CH 0 and CH 1 and the totals count it twice; the
    // multi-plane factor doubles every count.
    const FlashTableShape shape = Shape(1, 1, 2, 2, 2, 4);
    const BadBlockCounts counts{{1, 2}, {0, 1}};
    const std::vector<std::string> lines = BadBlockLines(shape, counts);
    ASSERT_EQ(lines.size(), 2u + 4 + 2);
    EXPECT_EQ(lines[0], "\nPackage\t\t\tEarly_bad\t\tLater_bad");
    EXPECT_EQ(lines[2], "BE 0 CE 0 CH 0 DIE 0\t   2\t\t\t   0\n");
    EXPECT_EQ(lines[3], "BE 0 CE 0 CH 0 DIE 1\t   4\t\t\t   2\n");
    EXPECT_EQ(lines[4], "BE 0 CE 0 CH 1 DIE 0\t   2\t\t\t   0\n");
    EXPECT_EQ(lines[5], "BE 0 CE 0 CH 1 DIE 1\t   4\t\t\t   2\n");
    EXPECT_EQ(lines[7], "SUM\t\t\t  12\t\t\t   4\t\t(Blocks)");
}

std::vector<uint8_t> EraseTable(uint32_t banks, uint32_t groups) {
    const uint32_t stride = EraseRowStride(groups);
    std::vector<uint8_t> table(banks * stride, 0xEE);  // padding bytes must never be shown
    for (uint32_t bank = 0; bank < banks; ++bank) {
        for (uint32_t group = 0; group < groups; ++group)
            PutLe16(table.data() + bank * stride + 2 * group, uint16_t(100 * bank + group));
    }
    return table;
}

TEST(FlashAnalysisTable, EraseCountLinesOneDieWordMode) {
    // Group number 9: a row stride of 24 bytes, so bank 1 starts at byte 24, not at 18.
    const FlashTableShape shape = Shape(2, 1, 2, 1, 1, 9);
    const std::vector<std::string> lines = EraseCountLines(shape, EraseTable(2, 9));
    ASSERT_EQ(lines.size(), 1u + 9);
    EXPECT_EQ(lines[0], "BE/CE/CH [0/0/0] [0/0/1] [1/0/0] [1/0/1] \n");
    EXPECT_EQ(lines[1], "0000\t      0\t      0\t    100\t    100\n");
    EXPECT_EQ(lines[9], "0008\t      8\t      8\t    108\t    108\n");
}

TEST(FlashAnalysisTable, EraseCountLinesTwoDiesMultiPlane) {
    // Every group on two rows; banks of die 1 follow BE-major numbering (bank = BEs x die + BE).
    const FlashTableShape shape = Shape(1, 1, 1, 2, 2, 6);
    const std::vector<std::string> lines = EraseCountLines(shape, EraseTable(2, 6));
    ASSERT_EQ(lines.size(), 1u + 12);
    EXPECT_EQ(lines[0], "BE/CE/CH/DIE \t[0/0/0/0] \t[0/0/0/1] \n");
    EXPECT_EQ(lines[1], "0000\t\t     0\t\t   100\n");
    EXPECT_EQ(lines[2], "0001\t\t     0\t\t   100\n");
    EXPECT_EQ(lines[11], "0010\t\t     5\t\t   105\n");
    EXPECT_EQ(lines[12], "0011\t\t     5\t\t   105\n");
}

TEST(FlashAnalysisTable, EraseCountBeyondTheTableIsZero) {
    const std::vector<uint8_t> table = EraseTable(1, 8);
    EXPECT_EQ(EraseCountAt(table, 8, 0, 7), 7);
    EXPECT_EQ(EraseCountAt(table, 8, 1, 0), 0);
}

}  // namespace
}  // namespace nalor
