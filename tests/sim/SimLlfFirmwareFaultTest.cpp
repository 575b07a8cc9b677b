// Faults of the LLF firmware and the flash, chosen by profile keys.
#include <gtest/gtest.h>

#include "SimLlfFirmwareHost.h"

namespace nalor::sim::test {
namespace {

// Packed as count << 16 | value, the same packing the defect scan below uses: 64 in the upper half
// and 8304 in the lower.
constexpr uint32_t kWindow = 64u << 16 | 8304u;

TEST(SimLlfFaults, HungStepKeepsTheStepWordOthersFinish) {
    // hang-step takes hex or decimal: 25 is step 0x19.
    LlfHost llf("rom-a,hang-step=0x0D,hang-step=25");
    ASSERT_EQ(llf.send(0x0D | 1u << 8), 0);
    // The hung step word, 0x10D (step 0x0D with 1 << 8), stays in mailbox word 0 however often it
    // is read.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(llf.word(0), 0x10Du);
    ASSERT_EQ(llf.send(LlfHost::At(0x19, 0, 0)), 0);
    EXPECT_EQ(llf.word(0), 0x19u);
    // step() expects word 0 to be zero, so a later step finishing shows the hang is tied to the
    // step number.
    EXPECT_EQ(llf.step(0x0E), 0u);  // a later step still runs
}

TEST(SimLlfFaults, OdbtReadAnswersRetryStatusForTheFirstReads) {
    LlfHost llf("rom-a,odbt=built,odbt-retry=3");
    // The block returned in the low half of step 0x15's result is passed to step 0x17. With
    // odbt-retry=3, the first three reads answer 0x28 and the fourth answers 0.
    const uint32_t block = llf.step(LlfHost::At(0x15, 0, 0), kWindow) & 0xFFFF;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(llf.step(LlfHost::At(0x17, 0, 0), block), 0x28u) << i;
    EXPECT_EQ(llf.step(LlfHost::At(0x17, 0, 0), block), 0u);
}

TEST(SimLlfFaults, OdbtTagOfOneCeDiffers) {
    LlfHost llf("rom-a,odbt=built,odbt-tag=1:2:0x1234");
    uint32_t tags[2] = {};
    int i = 0;
    // Only the second CE (be 1, x 2) matches odbt-tag=1:2:…, so its tag in the low half of word 2
    // is 0x1234 and the first CE's tag differs.
    for (auto [be, x] : {std::pair{0, 0}, std::pair{1, 2}}) {
        const uint32_t block = llf.step(LlfHost::At(0x15, be, x), kWindow) & 0xFFFF;
        ASSERT_EQ(llf.step(LlfHost::At(0x17, be, x), block), 0u);
        tags[i++] = llf.word(2) & 0xFFFF;
    }
    EXPECT_EQ(tags[1], 0x1234u);
    EXPECT_NE(tags[0], tags[1]);
}

TEST(SimLlfFaults, TooManyDefectsOnOneCe) {
    LlfHost llf("rom-a,defects=1:6:400");
    uint32_t result = 0;
    // Scans 8304 blocks in chunks of count << 16 | start. The last chunk starts at 8256 and counts
    // 48, and only its result is kept.
    for (uint32_t s = 0; s < 8304; s += 64) {
        result = llf.step(LlfHost::At(0x18, 1, 6), std::min<uint32_t>(64, 8304 - s) << 16 | s);
    }
    // The last result carries at least 400 defects in its upper half and zero in its lower half.
    EXPECT_GE(result >> 16, 400u);
    EXPECT_EQ(result & 0xFFFF, 0u);
}

TEST(SimLlfFaults, EraseFailureAbortsTheStepTransferAndTheBlockTurnsBad) {
    LlfHost llf("rom-a,bad-rate=0,erase-fail=0:0:100");
    // 20 blocks from 80 cover 80-99 and miss block 100. 20 blocks from 90 cover 90-109, which hits
    // it.
    EXPECT_EQ(llf.send(LlfHost::At(0x11, 0, 0), 20u << 16 | 80), 0);  // a range without it
    EXPECT_NE(llf.send(LlfHost::At(0x11, 0, 0), 20u << 16 | 90), 0);  // EIO to the host
    // The step word is cleared even though the transfer failed.
    EXPECT_EQ(llf.word(0), 0u);
    // The block now carries a mark: the scan finds it, and later erases pass it by.
    EXPECT_EQ(llf.step(LlfHost::At(0x18, 0, 0), 64u << 16 | 64), 1u << 16);
    EXPECT_EQ(llf.send(LlfHost::At(0x11, 0, 0), 20u << 16 | 90), 0);
    // Group erases fail the same way.
    LlfHost groups("rom-a,erase-fail=1:3:4200");
    // Step word 0x49 with 10 in its upper half; the parameter packs die 1 in its upper half and
    // group 48 in its lower half.
    EXPECT_NE(groups.send(0x49 | 10u << 16, 1u << 16 | 48), 0);  // group 48 of die 1 = block 4200
}

TEST(SimLlfFaults, ProgramFailureAtTheOdbtBlock) {
    // The firmware places the ODBT at the highest good block of the window.
    LlfHost llf("rom-a,bad-rate=0,program-fail=0:1:8303");
    // Step 0x16 places the ODBT at 8303. Programming there returns 0, and after placing it again
    // at 8302 programming returns 1.
    ASSERT_EQ(llf.step(LlfHost::At(0x16, 0, 1), kWindow) & 0xFFFF, 8303u);
    EXPECT_EQ(llf.step(LlfHost::At(0x19, 0, 1)), 0u);
    // Placed again, it takes the next block and programs it.
    ASSERT_EQ(llf.step(LlfHost::At(0x16, 0, 1), kWindow) & 0xFFFF, 8302u);
    EXPECT_EQ(llf.step(LlfHost::At(0x19, 0, 1)), 1u);

    // A window without a good block: the search's "none" answer.
    std::string profile = "rom-a,bad-rate=0";
    // Marks every block from 8241 to 8303 bad on CE 0:0, which leaves 8240 as the expected answer.
    for (uint32_t b = 8241; b < 8304; ++b) profile += ",bad-block=0:0:" + std::to_string(b);
    LlfHost full(profile);
    EXPECT_EQ(full.step(LlfHost::At(0x16, 0, 0), kWindow) & 0xFFFF, 8240u);
}

TEST(SimLlfFaults, MemoryCellThatDoesNotHoldItsData) {
    // dram-flip=address:bit, where bit 3 is the mask 0x08.
    LlfHost llf("rom-a,dram-flip=0x80080010:3");
    Sector data{};
    data.fill(0xA5);
    ASSERT_EQ(llf.host.writeMemory(0x80080000, data, 1), 0);
    const std::vector<uint8_t> back = llf.read(0x80080000, 512);
    // Through the vendor read path, only byte 0x10 comes back with 0x08 flipped, so 0xA5 reads as
    // 0xAD.
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], i == 0x10 ? (0xA5 ^ 0x08) : 0xA5) << i;
    uint8_t stored = 0;
    llf.host.drive().peekMemory(0x80080010, &stored, 1);
    // Peeking directly shows the stored byte unchanged, so the flip is applied only when the
    // memory is read back.
    EXPECT_EQ(stored, 0xA5);
}

TEST(SimLlfFaults, FlashWithoutDiesAnswersEveryStepSafely) {
    LlfHost llf("rom-a,dies=0,odbt=built");
    // Even with no dies, step 0x04 returns 2076, 8 << 16 and 2 << 24 packed together.
    EXPECT_EQ(llf.step(0x04), 2076u | 8u << 16 | 2u << 24);
    EXPECT_EQ(llf.word(1) >> 24, 0u);
    EXPECT_EQ(llf.step(0x0E), 0u);
    EXPECT_EQ(llf.readReversed(kSimIdTable, 512), std::vector<uint8_t>(512, 0));  // no flash answers
    EXPECT_EQ(llf.step(LlfHost::At(0x15, 0, 0), kWindow) & 0xFFFF, 0u);
    EXPECT_EQ(llf.step(LlfHost::At(0x16, 0, 0), kWindow) & 0xFFFF, 0u);
    EXPECT_EQ(llf.step(LlfHost::At(0x18, 0, 0), 0u), 0u);
    // A scan of zero blocks returns 0, while a scan of 64 blocks returns a nonzero lower half.
    EXPECT_NE(llf.step(LlfHost::At(0x18, 0, 0), 64u << 16) & 0xFFFF, 0u);
    EXPECT_EQ(llf.step(LlfHost::At(0x19, 0, 0)), 0u);
    EXPECT_NE(llf.step(LlfHost::At(0x17, 0, 0), 5) & 0xFFFF, 0u);
    // An erase of 256 blocks and step 0x45 still complete without a transport error.
    EXPECT_EQ(llf.send(LlfHost::At(0x11, 0, 0), 256u << 16), 0);
    EXPECT_EQ(llf.send(0x45, 20u << 16), 0);
}

TEST(SimLlfFaults, BadProfileValuesAreRefused) {
    // Each text holds one malformed or out-of-range value, and each must be refused with an error
    // that names the simulator profile.
    for (const char* text : {"rom-a,be=3", "rom-a,chip=5", "rom-a,word=2", "rom-a,dies=9", "rom-a,blocks-per-die=40000",
                             "rom-a,dies=8,blocks-per-die=9000", "rom-a,odbt=maybe", "rom-a,defects=0:8:3",
                             "rom-a,reset-fail=0:4", "rom-a,wrong-id=4:0", "rom-a,erase-fail=0:0", "rom-a,hang-step=256",
                             "rom-a,flash-id=5A3C98", "rom-a,flash-id=5A3C9892ZZ", "rom-a,bad-rate=2",
                             "rom-a,dram-flip=0x80000000:8", "rom-a,ddr-init=maybe", "rom-a,odbt-tag=0:0:0x10000"}) {
        SimProfile p;
        std::string error;
        EXPECT_FALSE(ParseSimProfile(text, p, error)) << text;
        EXPECT_NE(error.find("simulator profile"), std::string::npos) << text << ": " << error;
    }
}

}  // namespace
}  // namespace nalor::sim::test
