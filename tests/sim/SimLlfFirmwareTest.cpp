// The LLF firmware's side of the mailbox steps, driven through vendor commands as the station
// sends them.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimLlfFirmwareHost.h"

namespace nalor::sim::test {
namespace {

// Blocks per CE, the PhyBlksPerChip that step 0x04 reports.
constexpr uint32_t kTop = 8304;
constexpr uint32_t kWindow = 64u << 16 | kTop;
// 8240, the answer of an ODBT search that found nothing.
constexpr uint32_t kNone = kTop - 64;

TEST(SimLlfFirmware, GeometryWordsOfStepsFourToSix) {
    LlfHost llf;
    EXPECT_EQ(llf.step(0x04), 2076u | 8u << 16 | 2u << 24);  // GroupNum, BankNum, CEperPkg
    EXPECT_EQ(llf.word(1), 0x02010402u);                      // BENum 2, Chip 4, Word 1, DieLimit 2
    EXPECT_EQ(llf.word(2), 8304u | 32u << 16);                // PhyBlksPerChip, DramPreserveGroupNum
    EXPECT_EQ(llf.step(0x05), 64u << 20);                     // the DRAM size word
    EXPECT_EQ(llf.word(1), 256u | 4u << 16 | 16u << 24);      // GangNum, part, GangSizeShift
    EXPECT_EQ(llf.word(2), 4u | 16u << 8);                    // BufSplitNum, DramPreserveInterval
    EXPECT_EQ(llf.step(0x06), 0u);
    EXPECT_EQ(llf.word(1), 4152u | 10u << 16);                // PhyBlksPerDie, EraseDelay
    EXPECT_EQ(llf.word(2), 0u | 1u << 8 | 8u << 16);          // ReplaceMode, MPFactor, GroupPreserveNum

    // The host's geometry is taken; step 0x08 answers DramPreserveGroupNum.
    EXPECT_EQ(llf.send(0x07 | 2u << 8 | 4u << 16 | 1u << 24, 2u | 4u << 8 | 8304u << 16, 4152u | 8u << 16 | 2u << 24,
                       256u | 16u << 16 | 8u << 24),
              0);
    EXPECT_EQ(llf.word(0), 0u);
    // Answers 32, the DramPreserveGroupNum reported in word 2 of step 0x04.
    EXPECT_EQ(llf.step(0x08 | 16u << 8, 0x04000000, 0u | 4152u << 16), 32u);

    LlfHost other("rom-a,dies=0,be=1,chip=2,word=0,preserve-groups=65,ce-per-pkg=8");
    EXPECT_EQ(other.step(0x04) >> 24, 8u);
    // The bytes from the low end are BENum 1, Chip 2, Word 0 and DieLimit 0, in the order of the
    // 0x02010402 example above.
    EXPECT_EQ(other.word(1), 0x00000201u);  // DieLimit 0 reports no die
    // preserve-groups=65 goes to the high half, and the low half (PhyBlksPerChip) reads 0.
    EXPECT_EQ(other.word(2), 65u << 16);
}

TEST(SimLlfFirmware, PreparationStepsFinishAtOnce) {
    LlfHost llf;
    EXPECT_EQ(llf.step(0x01 | 0x030000u, 0x11111111, 0x22222222), 1u);  // DDR initialised
    EXPECT_EQ(llf.step(0x02, 0x80000000), 1u);                           // DRAM good
    // Each of these steps answers 0 at once. The firmware counts exactly one of them as an unknown
    // step.
    for (uint32_t code : {0x0Au, 0x0Bu | 3u << 16, 0x0Cu | 0x100u, 0x12u, 0x13u, 0xFDu, 0x77u}) {
        EXPECT_EQ(llf.step(code), 0u) << std::hex << code;
    }
    llf.inspect([](SimLlfFirmware& f) { EXPECT_EQ(f.unknownSteps(), 1u); });

    LlfHost failing("rom-a,ddr-init=fail,dram-check=fail");
    // With the faults injected, both preparation steps answer 0 instead of 1.
    EXPECT_EQ(failing.step(0x01), 0u);
    EXPECT_EQ(failing.step(0x02, 0x80000000), 0u);
}

TEST(SimLlfFirmware, FlashIdTableInControllerWordOrder) {
    const uint8_t id[5] = {0x5A, 0x3C, 0x98, 0x92, 0x76};
    struct Case {
        const char* profile;
        int be, ce, channel;
        bool expectId;
    };
    // BE 2 and CE 4 lie outside the default geometry, and word=0 has no channel 1, so these
    // entries stay zero.
    for (const Case& c : {Case{"rom-a", 0, 0, 0, true}, Case{"rom-a", 1, 3, 1, true}, Case{"rom-a", 2, 0, 0, false},
                          Case{"rom-a", 0, 4, 0, false}, Case{"rom-a,word=0", 0, 2, 1, false},
                          Case{"rom-a,word=0", 1, 2, 0, true}}) {
        LlfHost llf(c.profile);
        EXPECT_EQ(llf.step(0x0E), 0u);
        const std::vector<uint8_t> table = llf.readReversed(kSimIdTable, 512);
        // Each ID takes 5 bytes, at offset ce * 40 + be * 10 + channel * 5.
        const uint8_t* at = &table[size_t(c.ce * 40 + c.be * 10 + c.channel * 5)];
        const uint8_t zero[5] = {};
        EXPECT_TRUE(std::equal(at, at + 5, c.expectId ? id : zero))
            << c.profile << " BE " << c.be << " CE " << c.ce << " CH " << c.channel;
    }
    // Raw memory holds the words little-endian: the first word reads 5A 3C 98 92 reversed.
    LlfHost raw;
    raw.step(0x0E);
    // readReversed swaps each 4-byte word; raw memory shows the first four ID bytes in reverse.
    EXPECT_EQ(raw.read(kSimIdTable, 4), (std::vector<uint8_t>{0x92, 0x98, 0x3C, 0x5A}));

    LlfHost wrong("rom-a,wrong-id=1:3,flash-id=ADDE0102FF");
    wrong.step(0x0E);
    const std::vector<uint8_t> table = wrong.readReversed(kSimIdTable, 512);
    // flash-id replaces the ID the flash reports, so entry 0 carries the profile's bytes.
    EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 5), (std::vector<uint8_t>{0xAD, 0xDE, 0x01, 0x02, 0xFF}));
    const size_t x3 = 1 * 40 + 1 * 10 + 1 * 5;  // BE 1, CE 1, channel 1
    EXPECT_NE(std::vector<uint8_t>(table.begin() + x3, table.begin() + x3 + 5),
              std::vector<uint8_t>(table.begin(), table.begin() + 5));
}

TEST(SimLlfFirmware, CeResetReportsTheFailingCeInTheHighHalf) {
    LlfHost llf("rom-a,reset-fail=1:3,reset-fail=0:0");
    // The high half names the failing CE (3) and the low half is the non-zero status.
    EXPECT_EQ(llf.step(0x0D | 1u << 8), 0x00030001u);
    EXPECT_EQ(llf.step(0x0D | 0u << 8) >> 16, 0u);
    // The high half cannot tell a failing CE 0 apart, so the low half must still be non-zero.
    EXPECT_NE(llf.step(0x0D | 0u << 8), 0u);  // CE 0 failing is still a failure
    LlfHost good;
    EXPECT_EQ(good.step(0x0D), 0u);
    EXPECT_EQ(good.step(0x0D | 1u << 8), 0u);
    // BE 2 does not exist in the default geometry.
    EXPECT_NE(good.step(0x0D | 2u << 8), 0u);  // no such BE
}

TEST(SimLlfFirmware, OdbtIsPlacedScannedProgrammedFoundAndRead) {
    LlfHost llf("rom-a,seed=11");
    const int be = 1, x = 5;
    // 1 * 32 + 5 = 37; both tables hold 4 bytes per entry.
    const uint32_t entry = uint32_t(be * 32 + x);
    EXPECT_EQ(llf.step(LlfHost::At(0x15, be, x), kWindow) & 0xFFFF, kNone);  // factory fresh
    EXPECT_EQ(llf.read(kSimDefectCountTable + 4 * entry, 4), std::vector<uint8_t>(4, 0));

    const uint32_t block = llf.step(LlfHost::At(0x16, be, x), kWindow) & 0xFFFF;
    // The placed block lies strictly between 8240 and 8304, inside the search window.
    EXPECT_GT(block, kNone);
    EXPECT_LT(block, kTop);
    EXPECT_EQ(llf.host.readWord(kSimOdbtBlockTable + 4 * entry), block);
    EXPECT_EQ(llf.host.readWord(kSimDefectCountTable + 4 * entry), 0u);

    // The scan counts the marked blocks of the CE so far, chunk by chunk.
    uint32_t result = 0;
    for (uint32_t s = 0; s < kTop; s += 64) {
        // The low half is the status and the high half the running count of marked blocks.
        result = llf.step(LlfHost::At(0x18, be, x), std::min<uint32_t>(64, kTop - s) << 16 | s);
        ASSERT_EQ(result & 0xFFFF, 0u);
    }
    const uint32_t defects = llf.badBlocks(be, x);
    ASSERT_GT(defects, 0u);
    EXPECT_EQ(result >> 16, defects);
    // Scanning a range twice does not count its blocks twice.
    EXPECT_EQ(llf.step(LlfHost::At(0x18, be, x), 64u << 16) >> 16, defects);

    EXPECT_EQ(llf.step(LlfHost::At(0x19, be, x)), 1u);
    // Programming adds one for the ODBT's own block.
    EXPECT_EQ(llf.host.readWord(kSimDefectCountTable + 4 * entry), defects + 1);

    // The next search finds it; the read returns status 0, the drive's tag and the image.
    EXPECT_EQ(llf.step(LlfHost::At(0x15, be, x), kWindow) & 0xFFFF, block);
    EXPECT_EQ(llf.step(LlfHost::At(0x17, be, x), block), 0u);
    uint16_t tag = 0;
    llf.inspect([&](SimLlfFirmware& f) { tag = f.driveTag(); });
    EXPECT_NE(tag, 0);
    EXPECT_EQ(llf.word(2), tag);
    const std::vector<uint8_t> image = llf.readReversed(kSimOdbtImage, 1024);
    // The image starts with the entry count, followed by strictly increasing block numbers that
    // include the ODBT's block, and ends with the drive tag at bytes 1022..1023.
    const uint32_t n = GetBe16(&image[0]);
    ASSERT_EQ(n, defects + 1);
    bool ownBlockListed = false;
    for (uint32_t i = 1; i <= n; ++i) {
        const uint16_t b = GetBe16(&image[2 * i]);
        ownBlockListed |= b == block;
        if (i > 1) {
            EXPECT_GT(b, GetBe16(&image[2 * i - 2]));
        }
    }
    EXPECT_TRUE(ownBlockListed);
    EXPECT_EQ(GetBe16(&image[1022]), tag);

    // A block that holds no ODBT reads with a non-zero status other than 0x28.
    const uint32_t status = llf.step(LlfHost::At(0x17, be, x), 100) & 0xFFFF;
    EXPECT_NE(status, 0u);
    EXPECT_NE(status, 0x28u);
}

TEST(SimLlfFirmware, ScanAndProgramRefuseWhatTheyCannotDo) {
    LlfHost llf;
    // Starting at 8272, 64 blocks would run past 8304.
    EXPECT_NE(llf.step(LlfHost::At(0x18, 0, 0), 64u << 16 | (kTop - 32)) & 0xFFFF, 0u);  // past the CE
    // Bit 24 selects method 2, which is refused until step 0x12 has run.
    EXPECT_NE(llf.step(LlfHost::At(0x18, 0, 0) | 1u << 24, 64u << 16) & 0xFFFF, 0u);     // method 2, not opened
    llf.step(0x12);
    EXPECT_EQ(llf.step(LlfHost::At(0x18, 0, 0) | 1u << 24, 64u << 16) & 0xFFFF, 0u);
    llf.step(0x13);
    EXPECT_NE(llf.step(LlfHost::At(0x18, 3, 0), 64u << 16) & 0xFFFF, 0u);  // no such CE
    // Step 0x19 answers 1 on success, so 0 means nothing was placed.
    EXPECT_EQ(llf.step(LlfHost::At(0x19, 0, 0)), 0u);                      // nothing placed
}

TEST(SimLlfFirmware, PrebuiltDriveFindsAnOdbtOnEveryCe) {
    LlfHost llf("rom-a,odbt=built,seed=4");
    uint16_t tag = 0;
    llf.inspect([&](SimLlfFirmware& f) { tag = f.driveTag(); });
    // Two BEs with eight x each, every CE of the default geometry.
    for (int be = 0; be < 2; ++be) {
        for (int x = 0; x < 8; ++x) {
            const uint32_t block = llf.step(LlfHost::At(0x15, be, x), kWindow) & 0xFFFF;
            ASSERT_GT(block, kNone);
            EXPECT_EQ(llf.host.readWord(kSimDefectCountTable + 4 * uint32_t(be * 32 + x)), llf.badBlocks(be, x) + 1);
            EXPECT_EQ(llf.step(LlfHost::At(0x17, be, x), block), 0u);
            EXPECT_EQ(llf.word(2), tag);
        }
    }
}

TEST(SimLlfFirmware, ErasesTouchTheirBlocksOnly) {
    LlfHost llf("rom-a,bad-rate=0,bad-block=1:7:4153");
    auto count = [&](int be, int x, uint32_t block) {
        uint32_t n = 0;
        llf.inspect([&](SimLlfFirmware& f) { n = f.nand().eraseCount(f.nand().ceIndex(be, x), block); });
        return n;
    };
    // 0x11: blocks 10..13 of BE 0, x 1.
    EXPECT_EQ(llf.step(LlfHost::At(0x11, 0, 1), 4u << 16 | 10), 0u);
    EXPECT_EQ(count(0, 1, 9), 0u);
    EXPECT_EQ(count(0, 1, 10), 1u);
    EXPECT_EQ(count(0, 1, 13), 1u);
    EXPECT_EQ(count(0, 1, 14), 0u);
    EXPECT_EQ(count(0, 0, 10), 0u);
    // 0x46: groups 5..6 of one CE, two blocks each.
    EXPECT_EQ(llf.step(LlfHost::At(0x46, 1, 2), 2u << 16 | 5), 0u);
    EXPECT_EQ(count(1, 2, 9), 0u);
    EXPECT_EQ(count(1, 2, 10), 1u);
    EXPECT_EQ(count(1, 2, 13), 1u);
    EXPECT_EQ(count(1, 2, 14), 0u);
    // 0x45: group 0 of every die of every CE, two planes; the marked block stays untouched.
    EXPECT_EQ(llf.step(0x45 | 10u << 16, 1u << 16 | 0), 0u);
    // Group 0 is blocks 0 and 1 on die 0 and 4152 and 4153 on die 1. The marked 4153 is skipped on
    // BE 1, x 7 but erased elsewhere.
    for (uint32_t b : {0u, 1u, 4152u}) EXPECT_EQ(count(1, 7, b), 1u) << b;
    EXPECT_EQ(count(1, 7, 4153), 0u);
    EXPECT_EQ(count(1, 7, 2), 0u);
    EXPECT_EQ(count(0, 0, 4153), 1u);
    // 0x49: group 3 of every die, one plane.
    EXPECT_EQ(llf.step(0x49 | 10u << 16, 1u << 16 | 3), 0u);
    // With one plane, group 3 erases block 3 on die 0 and 4155 on die 1, and not block 4.
    EXPECT_EQ(count(0, 6, 3), 1u);
    EXPECT_EQ(count(0, 6, 4155), 1u);
    EXPECT_EQ(count(0, 6, 4), 0u);
}

TEST(SimLlfFirmware, EraseAllRemovesTheOdbt) {
    LlfHost llf("rom-a,odbt=built");
    ASSERT_GT(llf.step(LlfHost::At(0x15, 0, 0), kWindow) & 0xFFFF, kNone);
    // 2076 groups per die in chunks of 20: 104 sends, the last covering 16 groups.
    for (uint32_t start = 0; start < 4152 / 2; start += 20) {
        ASSERT_EQ(llf.send(0x45 | 10u << 16, std::min<uint32_t>(20, 4152 / 2 - start) << 16 | start), 0);
    }
    EXPECT_EQ(llf.step(LlfHost::At(0x15, 0, 0), kWindow) & 0xFFFF, kNone);
    // A CE on the other BE also loses its ODBT, so the erase reached every CE.
    EXPECT_EQ(llf.step(LlfHost::At(0x15, 1, 7), kWindow) & 0xFFFF, kNone);
}

TEST(SimLlfFirmware, SecondTimeWordFromTheFinalStatusUntilPowerIsLost) {
    LlfHost llf;
    const uint32_t word = 0xFFF60000 + 0x252;
    EXPECT_EQ(llf.host.readWord(word) & 0xFFFF, 0u);
    llf.step(0x32100127);  // a failed run's final status
    EXPECT_NE(llf.host.readWord(word) & 0xFFFF, 0u);
    llf.host.drive().powerCycle();
    // After a power cycle the host must unlock again before it reads memory.
    llf.host.unlock();
    EXPECT_EQ(llf.host.readWord(word), 0u);

    // ROM B keeps it at offset 0x256.
    SimHost b(LlfProfile("rom-b"));
    // ROM B writes the final status through its own memory write; the mark lands at 0x256 and
    // 0x252 stays zero.
    EXPECT_EQ(b.writeMemoryB(0xFFF60000 + 4 * 0x38, WordSector(0x64FF0127), 0), 0);
    EXPECT_NE(b.readWordB(0xFFF60000 + 0x256) & 0xFFFF, 0u);
    EXPECT_EQ(b.drive().peek32(0xFFF60000 + 0x252), 0u);
}

TEST(SimLlfFirmware, InterfaceWordAndOwnParameterBlock) {
    LlfHost plain;
    EXPECT_EQ(plain.host.readWord(kSimInterfaceWord) & 2, 0u);
    LlfHost sixteen("rom-a,interface-bit=1");
    EXPECT_EQ(sixteen.host.readWord(kSimInterfaceWord) & 2, 2u);
    sixteen.host.drive().powerCycle();
    sixteen.host.unlock();
    // The interface bit set by the profile is still there after a power cycle.
    EXPECT_EQ(sixteen.host.readWord(kSimInterfaceWord) & 2, 2u);

    EXPECT_EQ(plain.step(0x20), 0u);
    const std::vector<uint8_t> block = plain.readReversed(kSimOwnParamBlock, 1024);
    // Bytes 496..500 carry the same flash ID that the ID table reports.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 496, block.begin() + 501),
              (std::vector<uint8_t>{0x5A, 0x3C, 0x98, 0x92, 0x76}));
    EXPECT_EQ(block[0x119], 4);                  // gubCENum
    EXPECT_EQ(GetBe16(&block[0x12C]), 0x100u);   // guwGangNum
    EXPECT_EQ(GetBe16(&block[0x11A]), 8304u);    // gabPhyBlksPerChip
    EXPECT_EQ(block[0x00E], 0x04);               // DIE_FACTOR: 2 dies
}

}  // namespace
}  // namespace nalor::sim::test
