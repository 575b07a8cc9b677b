// The self-test part of stage 6: the pattern file download and step 0x23.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LlfSystemAreaRig.h"
#include "config/ConfigTestTemp.h"
#include "transport/ResultCodes.h"
#include "llf/SelfTest.h"

namespace nalor::test {
namespace {

// The i / 4096 term changes the sequence every 4096 bytes, so the pattern does not repeat every
// 256 bytes and an offset copy would not match.
std::string Pattern(size_t bytes) {
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) data[i] = char((i * 7 + i / 4096) & 0xFF);
    return data;
}

// A self-test run on a scripted firmware; the run's erase type is 2 as stage 1 makes it.
struct SelfTestRig : SystemAreaRig {
    // Test mode 1 sets bit 0, which asks for the pattern; eraseType 2 stands in for what stage 1
    // would leave.
    SelfTestRig() {
        rig.config.testMode = 1;
        eraseType = 2;
    }
    // Each call writes into a fresh folder and points patFile1 at the new file.
    void usePatternFile(size_t bytes) {
        const auto path = nalor::testing::FreshTestFolder() / "pattern.bin";
        nalor::testing::WriteBytes(path, Pattern(bytes));
        SetField(rig.config.patFile1, path.string());
    }
};

TEST(SelfTest, PatternBytesFollowTheGeometry) {
    struct Case {
        uint8_t bufSplit;
        uint8_t shift;
        uint32_t bytes;
    };
    // The byte count is BufSplitNum shifted left by GangSizeShift: 16 << 15 = 512 KB. Results that
    // do not fit in 32 bits (255 << 25) and shifts of 32 or more give 0, as does a split of 0.
    const Case cases[] = {
        {16, 15, 512 * 1024}, {0, 15, 0}, {255, 24, 255u << 24}, {255, 25, 0}, {1, 40, 0},
    };
    for (const Case& c : cases) {
        FlashGeometry g;
        g.BufSplitNum = c.bufSplit;
        g.GangSizeShift = c.shift;
        EXPECT_EQ(SelfTestPatternBytes(g), c.bytes) << int(c.bufSplit) << " << " << int(c.shift);
    }
    ProductionConfig config;
    SetField(config.patFile1, "p.bin");
    // Only odd test modes ask for the pattern.
    for (uint32_t mode : {0u, 1u, 2u, 3u}) {
        config.testMode = mode;
        EXPECT_EQ(WantsSelfTestPattern(config), (mode & 1) != 0) << mode;
    }
    config.testMode = 1;
    config.patFile1[0] = '\0';
    // An empty file name turns the pattern off even in mode 1.
    EXPECT_FALSE(WantsSelfTestPattern(config));
}

TEST(SelfTest, WithoutAPatternFileNoGroupIsWrittenAndNothingIsErased) {
    SelfTestRig t;
    ASSERT_TRUE(t.runStage()) << t.rig.log;
    EXPECT_FALSE(t.firmware->sawStep(0x23));
    EXPECT_FALSE(t.logHas("Enable Self Test Pattern File"));
    // Without a pattern, no 0x1C step word has bit 16 set.
    for (uint32_t word : t.stepWords(0x1C)) EXPECT_EQ(word & 0x10000u, 0u);
}

TEST(SelfTest, ThePatternReplacesTheRunTimeCodeBeforeTheCapacity) {
    SelfTestRig t;
    t.geometry.BufSplitNum = 16;
    t.geometry.GangSizeShift = 15;
    // The file is larger than the 512 KB pattern (16 << 15), so the copy must stop at the
    // pattern's size.
    t.usePatternFile(600 * 1024);
    ASSERT_TRUE(t.runStage()) << t.rig.log;

    // Step 0x23 runs after 0x22 and before 0x25.
    EXPECT_EQ(t.stepCodes(), (std::vector<uint8_t>{0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x0B, 0x1F, 0x0B, 0x1E, 0x22, 0x23,
                                                   0x25, 0x27}));
    EXPECT_TRUE(t.logHas("\r\n >>> Rom 4 Write Sblock & P & C Group <<<\r\n >>> Enable Self Test Pattern File<<<"
                         "\r\n+ Disk Max LBA"));
    // The first 512 KB of the file and nothing more.
    EXPECT_EQ(t.rig.memory(kPatternAddress, 512 * 1024), Pattern(512 * 1024));
    // The 4 KB after the pattern stay zero, so nothing past 512 KB was copied.
    EXPECT_EQ(t.rig.memory(kPatternAddress + 512 * 1024, 4096), std::string(4096, '\0'));
}

TEST(SelfTest, PatternAndGroupFailures) {
    struct Case {
        const char* name;
        size_t fileBytes;  // 0: no such file
        uint32_t result;
        bool hung;
        int32_t code;
        bool failedLine;
    };
    const Case cases[] = {
        {"missing file", 0, 0, false, kErrPatternFile, false},
        {"file shorter than the pattern", 64 * 1024, 0, false, kErrPatternFile, false},
        {"firmware refuses", 128 * 1024, 0x5A, false, 0x5A, true},
        {"step not finished", 128 * 1024, 0, true, kErrSystemArea, false},
    };
    for (const Case& c : cases) {
        SelfTestRig t;
        t.geometry.BufSplitNum = 8;
        // 8 << 14 gives a 128 KB pattern, so the 64 KB file is short and the 128 KB file is exact.
        t.geometry.GangSizeShift = 14;  // 128 KB
        if (c.fileBytes != 0) {
            t.usePatternFile(c.fileBytes);
        } else {
            SetField(t.rig.config.patFile1, "/nonexistent/pattern.bin");
        }
        // A refusal's result becomes the slot's error code itself; a step that never finishes is
        // reported as kErrSystemArea.
        t.firmware->results[0x23] = c.result;
        if (c.hung) t.firmware->hungSteps.insert(0x23);
        EXPECT_FALSE(t.runStage()) << c.name;
        EXPECT_EQ(t.rig.slot.errorCode, c.code) << c.name;
        EXPECT_TRUE(t.logHas("\r\n >>> Enable Self Test Pattern File<<<")) << c.name;
        EXPECT_EQ(t.logHas("\r\n ### Write Self Test P & C Group Failed<<<"), c.failedLine) << c.name;
        // A missing or short file fails before step 0x23 is sent.
        EXPECT_EQ(t.firmware->sawStep(0x23), c.code != kErrPatternFile) << c.name;
        // Every failure stops the stage before step 0x25.
        EXPECT_FALSE(t.firmware->sawStep(0x25)) << c.name;
    }
}

}  // namespace
}  // namespace nalor::test
