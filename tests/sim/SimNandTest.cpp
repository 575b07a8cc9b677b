// The NAND model: factory defects by seed, erase and program rules, per-block faults and the
// state section that a drive state file carries.
#include <gtest/gtest.h>

#include <vector>

#include "sim/SimNand.h"
#include "sim/SimProfile.h"

namespace nalor::sim::test {
namespace {

// Parses a profile and fails the current test with the parser's message on error; p is still
// returned, so the test can go on.
SimProfile Parse(const std::string& text) {
    SimProfile p;
    std::string error;
    EXPECT_TRUE(ParseSimProfile(text, p, error)) << error;
    return p;
}

// Collects every block's flag byte in CE-major order, so two NAND instances can be compared for
// identical defect placement.
std::vector<uint8_t> Flags(const SimNand& nand) {
    std::vector<uint8_t> flags;
    for (int ce = 0; ce < nand.ceCount(); ++ce) {
        for (uint32_t b = 0; b < nand.blocksPerCe(); ++b) flags.push_back(nand.flags(ce, b));
    }
    return flags;
}

// Sums isBad over one CE's blocks, each result counting as 0 or 1.
uint32_t BadCount(const SimNand& nand, int ce) {
    uint32_t n = 0;
    for (uint32_t b = 0; b < nand.blocksPerCe(); ++b) n += nand.isBad(ce, b);
    return n;
}

TEST(SimNand, DefaultShapeMatchesTheSampleFlashParameterFile) {
    const SimProfile p = Parse("rom-a");
    SimNand nand(p.nand, p.seed);
    EXPECT_EQ(nand.ceCount(), 16);  // 2 BEs x 4 CEs x 2 channels
    EXPECT_EQ(nand.blocksPerCe(), 8304u);
    EXPECT_EQ(nand.pagesPerBlock(), 256u);
    EXPECT_EQ(nand.pageSize(), 16384u);
    EXPECT_EQ(nand.ceIndex(0, 0), 0);
    // ceIndex maps a (BE, x) pair to a flat CE index with 8 per BE here, so (1, 7) gives 15; a BE
    // that the profile does not have gives -1.
    EXPECT_EQ(nand.ceIndex(1, 7), 15);
    EXPECT_EQ(nand.ceIndex(2, 0), -1);

    // Only channel 0 carries flash without Word.
    SimNand narrow(Parse("rom-a,word=0,be=1").nand, 1);
    // With word=0 and one BE only 4 CEs remain. The positions that exist are numbered in order, so
    // x 6 is index 3 and x 1 has no index.
    EXPECT_EQ(narrow.ceCount(), 4);
    EXPECT_EQ(narrow.ceIndex(0, 1), -1);
    EXPECT_EQ(narrow.ceIndex(0, 6), 3);
}

TEST(SimNand, FactoryDefectsArePlacedBySeedAtARealisticRate) {
    const SimProfile p = Parse("rom-a");
    // Equal seeds must give identical flags and a different seed must give different ones, so
    // defect placement depends only on the seed.
    SimNand a(p.nand, 7), b(p.nand, 7), c(p.nand, 8);
    EXPECT_EQ(Flags(a), Flags(b));
    EXPECT_NE(Flags(a), Flags(c));
    for (int ce = 0; ce < a.ceCount(); ++ce) {
        const uint32_t bad = BadCount(a, ce);
        EXPECT_GT(bad, 0u) << "CE " << ce;
        // 8304 * 3 / 200 is 124 blocks in integer arithmetic, about 1.5% of a CE, which is half
        // the 3% limit.
        EXPECT_LT(bad, 8304u * 3 / 200) << "CE " << ce;  // well below the 3% limit
    }
    // Every mark sits on the first or the last page, both kinds occur.
    uint32_t last = 0;
    // Counts CE 0's blocks that are marked on the last page. A result above 0 and below the block
    // count shows that both mark positions occur.
    for (uint32_t blk = 0; blk < a.blocksPerCe(); ++blk) last += (a.flags(0, blk) & SimNand::kMarkOnLastPage) != 0;
    EXPECT_GT(last, 0u);
    EXPECT_LT(last, a.blocksPerCe());

    // bad-rate=0 turns random defects off, so the counts below come only from defects=1:5:300 (300
    // blocks on BE 1, x 5) and from bad-block=0:2:17 (block 17 on BE 0, x 2).
    SimNand clean(Parse("rom-a,bad-rate=0,defects=1:5:300,bad-block=0:2:17").nand, 3);
    EXPECT_EQ(BadCount(clean, clean.ceIndex(1, 5)), 300u);
    EXPECT_EQ(BadCount(clean, clean.ceIndex(0, 2)), 1u);
    EXPECT_TRUE(clean.isBad(clean.ceIndex(0, 2), 17));
    EXPECT_EQ(BadCount(clean, clean.ceIndex(0, 0)), 0u);
}

TEST(SimNand, EraseAndProgram) {
    const SimProfile p = Parse("rom-a,bad-rate=0,bad-block=0:0:5,erase-fail=0:0:6,program-fail=0:0:7");
    SimNand nand(p.nand, 1);
    const uint8_t data[4] = {1, 2, 3, 4};

    // Programming a page of a fresh block stores just the 4 bytes given; a page never programmed
    // returns nullptr rather than an empty vector.
    ASSERT_TRUE(nand.program(0, 3, 9, data, sizeof data));
    ASSERT_NE(nand.page(0, 3, 9), nullptr);
    EXPECT_EQ(*nand.page(0, 3, 9), std::vector<uint8_t>(data, data + 4));
    EXPECT_EQ(nand.page(0, 3, 8), nullptr);
    // Page 256 is one past the 256 pages per block, so the program is refused.
    EXPECT_FALSE(nand.program(0, 3, 256, data, sizeof data));  // no such page
    // Erasing drops the block's stored pages and counts one erase; storedPages falls to 0 because
    // only this block held data.
    EXPECT_EQ(nand.erase(0, 3), SimNand::Erase::Done);
    EXPECT_EQ(nand.page(0, 3, 9), nullptr);
    EXPECT_EQ(nand.eraseCount(0, 3), 1u);
    EXPECT_EQ(nand.storedPages(), 0u);

    // A marked block is neither erased nor programmed; its mark stays.
    EXPECT_EQ(nand.erase(0, 5), SimNand::Erase::SkippedBad);
    EXPECT_EQ(nand.eraseCount(0, 5), 0u);
    EXPECT_FALSE(nand.program(0, 5, 0, data, sizeof data));
    EXPECT_TRUE(nand.isBad(0, 5));

    // Failing blocks turn bad on their first failure.
    EXPECT_FALSE(nand.isBad(0, 6));
    // erase-fail=0:0:6 fails the first erase and marks the block, so the next erase is skipped
    // like any marked block.
    EXPECT_EQ(nand.erase(0, 6), SimNand::Erase::Failed);
    EXPECT_TRUE(nand.isBad(0, 6));
    EXPECT_EQ(nand.erase(0, 6), SimNand::Erase::SkippedBad);
    // program-fail=0:0:7 fails the first program, marks the block and keeps no data for the page.
    EXPECT_FALSE(nand.program(0, 7, 0, data, sizeof data));
    EXPECT_TRUE(nand.isBad(0, 7));
    EXPECT_EQ(nand.page(0, 7, 0), nullptr);

    // Data beyond the page is dropped.
    std::vector<uint8_t> big(nand.pageSize() + 100, 0xAB);
    // A program 100 bytes longer than a page is accepted, but only pageSize bytes are kept.
    ASSERT_TRUE(nand.program(1, 0, 0, big.data(), big.size()));
    EXPECT_EQ(nand.page(1, 0, 0)->size(), nand.pageSize());
}

TEST(SimNand, StateSectionRoundTripAndRejection) {
    const SimProfile p = Parse("rom-a,be=1,chip=1");
    SimNand nand(p.nand, 5);
    const uint8_t data[3] = {9, 8, 7};
    // One programmed page and one erased block give the saved section both page data and a nonzero
    // erase count to restore.
    ASSERT_TRUE(nand.program(1, 8000, 0, data, sizeof data));
    ASSERT_EQ(nand.erase(0, 12), SimNand::Erase::Done);
    std::vector<uint8_t> bytes;
    SimStateWriter writer(bytes);
    nand.save(writer);

    SimNand loaded;
    std::string error;
    SimStateReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(SimNand::Load(reader, loaded, error)) << error;
    // Load must consume exactly this section and leave no bytes, so a state file's next section
    // starts where it should.
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_TRUE(loaded.sameShape(nand));
    EXPECT_EQ(Flags(loaded), Flags(nand));
    EXPECT_EQ(loaded.eraseCount(0, 12), 1u);
    ASSERT_NE(loaded.page(1, 8000, 0), nullptr);
    EXPECT_EQ(*loaded.page(1, 8000, 0), std::vector<uint8_t>(data, data + 3));

    // Every cut of the section is refused and leaves the target as it was.
    for (size_t cut : {size_t(0), size_t(10), size_t(40), bytes.size() / 2, bytes.size() - 1}) {
        // A default SimNand has no CEs, so a ceCount of 0 after a failed Load shows that nothing
        // was partly applied.
        SimNand target;
        SimStateReader shortReader(bytes.data(), cut);
        EXPECT_FALSE(SimNand::Load(shortReader, target, error)) << "cut at " << cut;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(target.ceCount(), 0);
    }
    // chip=2 changes the shape, so sameShape must be false even with the same seed.
    EXPECT_FALSE(SimNand(Parse("rom-a,be=1,chip=2").nand, 5).sameShape(nand));
}

}  // namespace
}  // namespace nalor::sim::test
