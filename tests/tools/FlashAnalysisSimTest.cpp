// The bad block and erase count analyses on a simulated drive, mostly after a whole LLF run.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Bytes.h"
#include "tools/BadBlockTable.h"
#include "tools/EraseCountTable.h"
#include "tools/FlashAnalysisTools.h"
#include "tools/FlashToolRig.h"

namespace nalor {
namespace {

using flashtest::FlashRig;

// The sample flash: 2 BEs, 4 CEs, word mode, 2 dies of 4152 blocks, 2076 two-plane groups.
constexpr int kBes = 2, kCes = 4, kDies = 2;
constexpr uint32_t kBlocksPerDie = 4152, kGroups = 2076, kPlanes = 2;

FlashTableShape SampleShape() {
    FlashTableShape shape;
    shape.bes = kBes;
    shape.ces = kCes;
    shape.channels = 2;
    shape.dies = kDies;
    shape.planeFactor = 2;
    shape.groups = kGroups;
    shape.banks = 8;
    return shape;
}

// Calls fn(ce, block) for the blocks of a group: both channels, both planes.
template <typename Fn>
void ForGroupBlocks(const sim::SimNand& nand, int be, int ce, int die, uint32_t group, Fn&& fn) {
    for (int ch = 0; ch < 2; ++ch) {
        for (uint32_t q = 0; q < kPlanes; ++q) fn(nand.ceIndex(be, 2 * ce + ch), die * kBlocksPerDie + group * kPlanes + q);
    }
}

// What the tables must say about the flash as it is: groups with a factory mark, and the most
// erases of any block of each group.
void Expected(const sim::SimNand& nand, BadBlockCounts& counts, std::vector<uint8_t>& eraseTable) {
    const FlashTableShape shape = SampleShape();
    counts = {std::vector<uint32_t>(ListedBanks(shape)), std::vector<uint32_t>(ListedBanks(shape))};
    eraseTable.assign(ListedBanks(shape) * EraseRowStride(kGroups), 0);
    for (int be = 0; be < kBes; ++be) {
        for (int ce = 0; ce < kCes; ++ce) {
            for (int die = 0; die < kDies; ++die) {
                const uint32_t bank = BankOf(shape, be, ce, die);
                for (uint32_t g = 0; g < kGroups; ++g) {
                    bool bad = false;
                    uint32_t most = 0;
                    ForGroupBlocks(nand, be, ce, die, g, [&](int c, uint32_t block) {
                        bad |= (nand.flags(c, block) & sim::SimNand::kFactoryBad) != 0;
                        most = std::max(most, nand.eraseCount(c, block));
                    });
                    counts.early[bank] += bad;
                    PutLe16(eraseTable.data() + bank * EraseRowStride(kGroups) + 2 * g, uint16_t(most));
                }
            }
        }
    }
}

TEST(FlashAnalysisSim, AfterAWholeRunTheTablesShowTheFactoryDefectsAndTheRunsErases) {
    FlashRig rig;
    ASSERT_TRUE(rig.format());
    BadBlockCounts counts;
    std::vector<uint8_t> eraseTable;
    Expected(rig.nand(), counts, eraseTable);
    uint32_t earlyTotal = 0;
    for (uint32_t n : counts.early) earlyTotal += n;
    ASSERT_GT(earlyTotal, 0u);  // the sample flash has factory bad blocks

    ASSERT_TRUE(AnalyseBadBlocks(rig.env, rig.page));
    EXPECT_EQ(rig.lines.lines, BadBlockLines(SampleShape(), counts));
    // Word mode and two planes: the sum counts every group four times; nothing went bad later.
    EXPECT_EQ(rig.lines.lines.back(), "SUM\t\t\t  " + std::to_string(4 * earlyTotal) + "\t\t\t   0\t\t(Blocks)");
    EXPECT_TRUE(rig.takeBoxes().empty());

    ASSERT_TRUE(AnalyseEraseCounts(rig.env, rig.page));
    const std::vector<std::string>& lines = rig.lines.lines;
    EXPECT_EQ(lines, EraseCountLines(SampleShape(), eraseTable));
    ASSERT_EQ(lines.size(), 1 + 2 * kGroups);
    // The run erased every block it uses: group 100 of every bank shows at least one erase, on
    // rows 200 and 201 alike.
    EXPECT_EQ(lines[201].substr(4), lines[202].substr(4));
    EXPECT_EQ(lines[201].find("\t\t     0"), std::string::npos) << lines[201];
}

TEST(FlashAnalysisSim, LaterBadGroupsAreTheBlocksThatWentBadAfterTheRun) {
    // BE 0 CE 0 CH 0 block 100 (die 0, group 50) and BE 1 CE 1 CH 1 block 5000 (die 1, group 424).
    FlashRig rig("rom-a,later-bad=0:0:100,later-bad=1:3:5000");
    ASSERT_TRUE(rig.format());
    ASSERT_TRUE(AnalyseBadBlocks(rig.env, rig.page));
    std::vector<std::string> later;
    for (const std::string& line : rig.lines.lines) {
        if (line.rfind("BE ", 0) == 0 && line.substr(line.rfind('\t') + 1) != "   0\n") later.push_back(line);
    }
    // Each bank shows its group times the plane factor, on both channels.
    EXPECT_EQ(later.size(), 4u);
    for (const std::string& line : later) EXPECT_EQ(line.substr(line.rfind('\t') + 1), "   2\n") << line;
    EXPECT_EQ(later[0].substr(0, 20), "BE 0 CE 0 CH 0 DIE 0");
    EXPECT_EQ(later[2].substr(0, 20), "BE 1 CE 1 CH 0 DIE 1");
    EXPECT_NE(rig.lines.lines.back().find("\t\t\t   8\t\t(Blocks)"), std::string::npos) << rig.lines.lines.back();
}

TEST(FlashAnalysisSim, WithoutSBlockNothingIsListed) {
    FlashRig rig("rom-a,sblock-search=none");
    EXPECT_FALSE(AnalyseBadBlocks(rig.env, rig.page));
    EXPECT_TRUE(rig.lines.lines.empty());
    const auto boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can not find S Block in this SSD.");
    EXPECT_EQ(boxes[0].caption, "Please do LLF");
    EXPECT_FALSE(AnalyseEraseCounts(rig.env, rig.page));
    EXPECT_EQ(rig.takeBoxes().size(), 1u);
}

TEST(FlashAnalysisSim, RunTimeTablesGetFourAttempts) {
    // Seven "not ready" answers: the first analysis gives up after four, the second gets its
    // table at its fourth attempt.
    FlashRig rig("rom-a,runtime-busy=7");
    ASSERT_TRUE(rig.format());
    EXPECT_FALSE(AnalyseBadBlocks(rig.env, rig.page));
    auto boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please Hot plug in out your SSD");
    EXPECT_EQ(boxes[0].caption, "Bad Block Info");
    EXPECT_EQ(rig.slots[0].errorCode, 48);
    EXPECT_TRUE(rig.lines.lines.empty());

    EXPECT_TRUE(AnalyseEraseCounts(rig.env, rig.page));
    EXPECT_TRUE(rig.takeBoxes().empty());
    EXPECT_EQ(rig.lines.lines.size(), 1 + 2 * kGroups);
}

TEST(FlashAnalysisSim, PortChecks) {
    FlashRig rig;
    rig.selected = -1;
    EXPECT_FALSE(AnalyseBadBlocks(rig.env, rig.page));
    EXPECT_EQ(rig.lines.lines, (std::vector<std::string>{"Select port fail, please scan again.\r\n"}));
    rig.selected = 0;
    rig.present = false;
    EXPECT_FALSE(AnalyseEraseCounts(rig.env, rig.page));
    EXPECT_EQ(rig.lines.lines, (std::vector<std::string>{"Select port 1 is not available.\r\n"}));
}

}  // namespace
}  // namespace nalor
