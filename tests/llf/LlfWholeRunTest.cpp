// Whole LLF runs against the simulated drive's own LLF firmware and NAND model.
#include <gtest/gtest.h>

#include <string>

#include "LlfTestRig.h"
#include "transport/ResultCodes.h"

namespace nalor::test {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
    // False when the tail is longer than the text, which keeps the offset of compare from going
    // negative.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The log must end exactly with this banner, with nothing after it.
constexpr const char* kPassTail =
    "\r\n**********************************\r\n>>>LLF Success !!!!\r\n>>>Total LLF Time = 0 Second"
    "\r\n**********************************";

// Each profile runs twice on one rig and drive. The first run must log the first-time line; the
// second must log the second-time line and not the first-time one.
TEST(LlfWholeRun, FreshDrivesPassAndTheSecondRunKnowsIt) {
    struct Case {
        const char* profile;
        const char* codeFile;
        uint32_t secondTimeWord;
    };
    // The third value is a controller memory word that this test checks for a nonzero low half
    // after the first run.
    const Case cases[] = {
        {"rom-a", "QZ7150_LLF_A.bin", 0xFFF60252},
        {"rom-b", "QZ7150_LLF_AB.bin", 0xFFF60256},
        {"rom-b,bridge=gl3310", "QZ7150_LLF_B.bin", 0xFFF60256},
    };
    for (const Case& c : cases) {
        LlfTestRig rig(c.profile);
        rig.useCodeFile(c.codeFile);
        EXPECT_EQ(rig.run(), 1) << c.profile << "\n" << rig.log;
        EXPECT_EQ(rig.slot.errorCode, kLlfOk) << c.profile;
        EXPECT_TRUE(EndsWith(rig.log, kPassTail)) << c.profile;
        EXPECT_NE(rig.log.find("\r\n[Frist Time LLF!!!]"), std::string::npos) << c.profile;
        // The firmware keeps its RAM code running after the final status.
        EXPECT_NE(rig.drive->peek32(c.secondTimeWord) & 0xFFFF, 0u) << c.profile;

        // run() appends to log, so clearing it lets the second-run checks see only that run's
        // text.
        rig.log.clear();
        EXPECT_EQ(rig.run(), 1) << c.profile << "\n" << rig.log;
        EXPECT_TRUE(rig.lastRun().secondTime()) << c.profile;
        EXPECT_NE(rig.log.find("\r\n>>>[Second Time LLF!!!]"), std::string::npos) << c.profile;
        EXPECT_EQ(rig.log.find("[Frist Time LLF!!!]"), std::string::npos) << c.profile;
        EXPECT_TRUE(EndsWith(rig.log, kPassTail)) << c.profile;
    }
}

// Each profile injects one fault. The run must return 0 and leave that fault's error code in the
// slot.
TEST(LlfWholeRun, DramAndControllerFaultsEndWithTheirCodes) {
    struct Case {
        const char* profile;
        int32_t code;
    };
    const Case cases[] = {
        {"rom-a,ddr-init=fail", kErrDdrInit},
        {"rom-a,dram-check=fail", kErrDramTest},
        {"rom-a,dram-flip=0x80080010:3", kErrDramTest},  // the second test sector
        {"rom-b,dram-flip=0x83F801FF", kErrDramTest},    // the last byte of the last sector for 64 MB
        {"rom-a,dram-flip=0xFFF677FF:7", kErrSramTest},  // the last byte of the second window
        {"rom-a,hang-step=2", kErrFirmware},
        {"rom-a,rom=0x161E0D3D", kErrNotSupported},
    };
    for (const Case& c : cases) {
        LlfTestRig rig(c.profile);
        rig.useCodeFile("QZ7150_LLF_AB.bin");
        EXPECT_EQ(rig.run(), 0) << c.profile;
        EXPECT_EQ(rig.slot.errorCode, c.code) << c.profile << "\n" << rig.log;
        // The not-supported case is checked by its code only; the test expects no fail banner for
        // it.
        if (c.code != kErrNotSupported) {
            // Forty bytes fit the formatted text exactly for a two-digit code: 2 + 16 + 2 + 17 + 2
            // characters plus the terminator.
            char line[40];
            std::snprintf(line, sizeof line, "\r\n>>>LLF Fail !!!!\r\n### Error Code:0x%02X", unsigned(c.code));
            EXPECT_NE(rig.log.find(line), std::string::npos) << c.profile;
        }
    }
}

}  // namespace
}  // namespace nalor::test
