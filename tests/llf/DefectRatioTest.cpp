// The defect ratio check and the progress formulas of the ODBT stage, as pure functions.
#include <gtest/gtest.h>

#include "llf/DefectRatio.h"
#include "llf/StageProgress.h"

namespace nalor {
namespace {

TEST(DefectRatio, SpareBlocksAndSinglePrecisionRounding) {
    struct Case {
        uint16_t defects, perDie;
        uint8_t dies;
        bool pass;
        uint16_t counted;
    };
    const Case cases[] = {
        // 4152 blocks: 56 spare above 4096.
        {55, 4152, 1, true, 55},
        {56, 4152, 1, true, 0},
        {180, 4152, 1, true, 124},   // 124 / 4152 < 0.03
        {181, 4152, 1, false, 125},  // 125 / 4152 > 0.03
        // Two dies: 112 spare, 8304 blocks.
        {111, 4152, 2, true, 111},
        {361, 4152, 2, true, 249},
        {362, 4152, 2, false, 250},
        // A power of two has no spare blocks.
        {122, 4096, 1, true, 122},
        {123, 4096, 1, false, 123},
        // Exactly 3 % passes: 0.03 rounded to single precision lies below 0.03.
        {39, 100, 1, true, 3},
        {40, 100, 1, false, 4},
        // Nothing to measure against.
        {0, 0, 1, false, 0},
        {0, 4152, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.defects << " of " << c.perDie << " x " << int(c.dies));
        const DefectRatioVerdict v = CheckDefectRatio(c.defects, c.perDie, c.dies);
        EXPECT_EQ(v.pass, c.pass);
        EXPECT_EQ(v.counted, c.counted);
    }
}

TEST(StageProgress, PhasesByEraseType) {
    struct Case {
        uint32_t eraseType, buildOdbt;
        float ratio;
        int erase, scan;
    };
    const Case cases[] = {
        {0, 0, 0.0f, 20, 4},  {0, 0, 1.0f, 95, 20},  {0, 0, 0.5f, 57, 12},
        {1, 0, 0.0f, 4, 24},  {1, 0, 1.0f, 24, 95},  {1, 0, 0.5f, 14, 59},
        {1, 2, 0.0f, 4, 66},  {1, 2, 1.0f, 66, 95},  {1, 2, 0.5f, 35, 80},
        {2, 0, 0.0f, 4, 4},   {2, 2, 1.0f, 95, 95},
        {3, 0, 0.5f, kNoProgress, kNoProgress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.eraseType << "/" << c.buildOdbt << "/" << c.ratio);
        EXPECT_EQ(EraseProgressPercent(c.eraseType, c.buildOdbt, c.ratio), c.erase);
        EXPECT_EQ(ScanProgressPercent(c.eraseType, c.buildOdbt, c.ratio), c.scan);
    }
}

TEST(StageProgress, SinglePrecisionRatio) {
    // 1/3 in single precision times 75 is a little above 25; in double it is a little below.
    EXPECT_EQ(EraseProgressPercent(0, 0, ProgressRatio(1, 3)), 45);
    EXPECT_EQ(ProgressRatio(5, 0), 0.0f);
}

TEST(StageProgress, ScanPlaceOverAllCes) {
    FlashGeometry g;
    g.BENum = 2;
    g.Chip = 2;
    g.Word = 1;
    g.PhyBlksPerChip = 100;
    EXPECT_FLOAT_EQ(ScanRatio(g, 1, 3, 50), 750.0f / 800.0f);
    g.Word = 0;  // x counts in steps of 2
    EXPECT_FLOAT_EQ(ScanRatio(g, 1, 2, 50), 350.0f / 400.0f);
    g.BENum = 0;
    EXPECT_EQ(ScanRatio(g, 0, 0, 0), 0.0f);
}

}  // namespace
}  // namespace nalor
