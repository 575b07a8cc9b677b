// Stage 6 of the LLF run (system area and capacity) on a scripted firmware.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LlfSystemAreaRig.h"
#include "transport/ResultCodes.h"
#include "platform/Bytes.h"

namespace nalor::test {
namespace {

// Unlike ReadFileBytes, this returns an empty string when offset is at or past the end, which
// includes a missing file, instead of throwing. Callers catch that case with
// ASSERT_FALSE(code.empty()).
std::string FileBytes(const std::string& path, size_t offset, size_t length) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return offset < bytes.size() ? bytes.substr(offset, length) : std::string();
}

TEST(LlfSystemArea, RomARunsEveryStepInOrderAndLogsTheSystemAreaAndCapacity) {
    SystemAreaRig t("rom-a");
    ASSERT_TRUE(t.runStage()) << t.rig.log;
    EXPECT_EQ(t.rig.slot.errorCode, 0);

    // Step 0x1C appears four times, once per bank (geometry.BankNum is 4). Step 0x0B comes before
    // and after step 0x1F.
    const std::vector<uint8_t> expected = {0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x0B, 0x1F, 0x0B, 0x1E, 0x22, 0x25, 0x27};
    EXPECT_EQ(t.stepCodes(), expected);
    // Each 0x1C word carries the bank index in bits 8 to 15 and, with eraseType 0, the 0x10000
    // flag. For example, bank 2 gives 0x1021C.
    EXPECT_EQ(t.stepWords(0x1C), (std::vector<uint32_t>{0x1001C, 0x1011C, 0x1021C, 0x1031C}));
    // Mailbox word 1 at every 0x1C step holds the rig's odbtTag 0x1234 in its low half.
    EXPECT_EQ(t.groupParameterWords, std::vector<uint32_t>(4, 0x11234u));
    EXPECT_EQ(t.stepWords(0x1F), std::vector<uint32_t>{0x0112341F});
    EXPECT_EQ(t.stepWords(0x25), std::vector<uint32_t>{0x0525});
    EXPECT_EQ(t.stepWords(0x27), std::vector<uint32_t>{0x64FF0127});

    // The groups are logged as both para groups first, then both code groups, although the
    // proposed block stores them as para 0, code 0, para 1, code 1. The capacity result 2048
    // prints as "0x 800", and 2048 sectors of 512 bytes give 1.0MB.
    EXPECT_TRUE(t.logHas("\r\n >>> Search Good Block Place the Sblock<<<"
                         "\r\n >>> Search Good Group Place the P&C Group<<<"
                         "\r\n >>> Setting S Block Content<<<"
                         "\r\n+ S Block[0]: 0x0010\r\n+ S Block[1]: 0x0011"
                         "\r\n+ Para Group[0]: 0x0100\r\n+ Para Group[1]: 0x0101"
                         "\r\n+ Code Group[0]: 0x0200\r\n+ Code Group[1]: 0x0201"
                         "\r\n >>> Rom 4 Write Sblock & P & C Group <<<"
                         "\r\n+ Disk Max LBA Address: 0x 800"
                         "\r\n+ Disk size = 1.0MB = 0.00GB\r\n"))
        << t.rig.log;
    // The capacity from step 0x25 reaches both the slot and the report.
    EXPECT_EQ(t.rig.slot.maxLba, 2048u);
    EXPECT_EQ(t.rig.station.report.snapshot().maxLba, 2048u);
    EXPECT_EQ(t.rig.slot.progressPercent, 100);
    EXPECT_TRUE(t.rig.trace.contains("[Doing LLF] ==>  Load Code Bin from File to SDRAM OK!!\n\n"));

    // ROM A takes the run-time code from the start of the code file.
    const std::string code = FileBytes(SamplePath("LLF/QZ7150_LLF_A.bin"), 0, kRuntimeCodeBytes);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(t.rig.memory(kRuntimeCodeAddress, code.size()), code);
}

TEST(LlfSystemArea, SystemGroupsCarryTheEraseFlagUnlessTheRunDoesNotErase) {
    for (uint32_t eraseType : {0u, 1u, 2u}) {
        SystemAreaRig t;
        t.eraseType = eraseType;
        ASSERT_TRUE(t.runStage()) << eraseType;
        const std::vector<uint32_t> words = t.stepWords(0x1C);
        ASSERT_EQ(words.size(), 4u);
        for (uint32_t k = 0; k < words.size(); ++k)
            EXPECT_EQ(words[k], (0x1Cu | k << 8 | (eraseType == 2 ? 0u : 0x10000u))) << eraseType;
    }
}

TEST(LlfSystemArea, SystemGroupFailuresNameTheBankAndItsFlashPosition) {
    struct Case {
        const char* name;
        // The low and high 16-bit halves of this result are compared: low below high picks channel
        // 1, giving 0x0301, and otherwise channel 0, giving 0x0201. A hung poll also reports
        // 0x0201.
        uint32_t result;  // the result of bank 3; 0 with hung
        bool hung;
        uint32_t location;
        const char* logLine;
    };
    const Case cases[] = {
        // Bank 3 of 2 BEs x 2 CEs x 1 die: BE 1, CE 1; the low half below the high half: channel 1.
        {"no group, channel 1", 0x00050003, false, 0x0301,
         "\r\n ### Err Code: 0x29, No Group Place the System Group at Bank: 3"},
        {"no group, channel 0", 0x00030005, false, 0x0201,
         "\r\n ### Err Code: 0x29, No Group Place the System Group at Bank: 3"},
        {"poll fails", 0, true, 0x0201, nullptr},
    };
    for (const Case& c : cases) {
        SystemAreaRig t;
        // extraHook runs before the scripted result is given, so each 0x1C call gets its own
        // result. Banks other than 3 receive 1 and pass.
        t.extraHook = [&](sim::SimFirmwareContext&, uint32_t stepWord) {
            if (uint8_t(stepWord) != 0x1C) return;
            const bool bank3 = ((stepWord >> 8) & 0xFF) == 3;
            t.firmware->results[0x1C] = bank3 ? c.result : 1;
            if (bank3 && c.hung) t.firmware->hungSteps.insert(0x1C);
        };
        EXPECT_FALSE(t.runStage()) << c.name;
        EXPECT_EQ(t.rig.slot.errorCode, kErrNoSystemGroup) << c.name;
        EXPECT_EQ(t.rig.slot.errorLocation, c.location) << c.name;
        if (c.logLine) {
            EXPECT_TRUE(t.logHas(c.logLine)) << c.name << t.rig.log;
        }
        // The stage stops at the failing bank and sends nothing after it.
        EXPECT_EQ(t.stepCodes().back(), 0x1C) << c.name;
    }
}

TEST(LlfSystemArea, FirmwareRefusalsEndTheStageWithTheirCodes) {
    struct Case {
        const char* name;
        uint8_t step;
        uint32_t result;
        bool hung;
        int32_t code;
        const char* logLine;
    };
    const Case cases[] = {
        {"S block", 0x1B, 1, false, kErrNoSBlock, "\r\n ### Err Code: 0x22, No Good Block Place the SBlock"},
        {"S block poll", 0x1B, 0, true, kErrNoSBlock, nullptr},
        // A firmware code outside the result table is kept as it is.
        {"system area", 0x22, 0x88, false, 0x88, "\r\n ### Rom 4 Write Sblock & P & C Group Failed<<<"},
        {"system area poll", 0x22, 0, true, kErrSystemArea, nullptr},
        {"capacity poll", 0x25, 0, true, kErrCapacity, nullptr},
    };
    for (const Case& c : cases) {
        SystemAreaRig t;
        t.firmware->results[c.step] = c.result;
        if (c.hung) t.firmware->hungSteps.insert(c.step);
        EXPECT_FALSE(t.runStage()) << c.name;
        EXPECT_EQ(t.rig.slot.errorCode, c.code) << c.name;
        if (c.step == 0x1B) {
            // An S-block failure always reports location 0.
            EXPECT_EQ(t.rig.slot.errorLocation, 0u) << c.name;
        }
        if (c.logLine) {
            EXPECT_TRUE(t.logHas(c.logLine)) << c.name << t.rig.log;
        }
        EXPECT_EQ(t.stepCodes().back(), c.step) << c.name;
        // No refusal reaches the final step 0x27.
        EXPECT_FALSE(t.firmware->sawStep(0x27)) << c.name;
    }
}

TEST(LlfSystemArea, TheSkipPathStartsAtTheContent) {
    SystemAreaRig t;
    ASSERT_TRUE(t.runStage(/*skip=*/true)) << t.rig.log;
    // The skip path starts at the content step 0x1E. It logs no search lines but still logs the
    // proposed S blocks.
    EXPECT_EQ(t.stepCodes(), (std::vector<uint8_t>{0x1E, 0x22, 0x25, 0x27}));
    EXPECT_FALSE(t.logHas("Place the Sblock"));
    EXPECT_TRUE(t.logHas("\r\n+ S Block[0]: 0x0010"));
}

TEST(LlfSystemArea, ContentAndCodeFailuresKeepTheirCodes) {
    {
        SystemAreaRig t;  // the flash parameter file of the configuration is gone
        // Changing the first character of the configured flash parameter file name makes it
        // unopenable. The stage fails with kErrFlashParamOpen before any content line is logged.
        t.rig.config.iniFileName[0] = 'X';
        EXPECT_FALSE(t.runStage());
        EXPECT_EQ(t.rig.slot.errorCode, kErrFlashParamOpen);
        EXPECT_FALSE(t.logHas("\r\n+ S Block[0]"));
        EXPECT_FALSE(t.firmware->sawStep(0x22));
    }
    {
        SystemAreaRig t;
        t.rig.useCodeFile("missing.bin");
        EXPECT_FALSE(t.runStage());
        EXPECT_EQ(t.rig.slot.errorCode, kErrCodeLoad);
        // The content lines are logged before the code file is read. A missing file then fails
        // with kErrCodeLoad, adds an OS error code to the trace, and stops before step 0x22.
        EXPECT_TRUE(t.logHas("\r\n+ Code Group[1]: 0x0201\r\n ### Load Code from File to SDRAM Failed!!"));
        EXPECT_TRUE(t.rig.trace.contains("[Doing LLF] ==>  Load Code from File to SDRAM Failed!!\n"));
        EXPECT_TRUE(t.rig.trace.contains("[OS Error Code]"));
        EXPECT_FALSE(t.firmware->sawStep(0x22));
    }
}

// Reads of the group map (ROM A command sectors) fail from the first one on.
bool ReadsGroupMap(const ScsiRequest& request) {
    // Returns true only for a WRITE(10) (opcode 0x2A) of at least 32 bytes whose first four bytes
    // match the command signature, whose byte 25 is 0xEC or 0xED, and whose little-endian word at
    // offset 16 is 0x80100000. Shorter or data-less requests are never cut.
    if (request.cdb[0] != 0x2A || request.data == nullptr || request.length < 32) return false;
    const uint8_t* d = request.data;
    const bool command = d[0] == 0x52 && d[1] == 0x1B && d[2] == 0x44 && d[3] == 0x1B;
    return command && (d[25] == 0xEC || d[25] == 0xED) && GetLe32(d + 16) == 0x80100000;
}

TEST(LlfSystemArea, GroupMapFailureCodeFollowsTheReplaceMode) {
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        SystemAreaRig t;
        t.geometry.ReplaceMode = mode;
        t.rig.link.cutWhen = ReadsGroupMap;
        EXPECT_FALSE(t.runStage());
        // ReplaceMode 0 and any other mode fail with different codes. Either way the stage stops
        // before the content step 0x1E.
        EXPECT_EQ(t.rig.slot.errorCode, mode == 0 ? kErrGroupMapMode0 : kErrGroupMapModeN);
        EXPECT_FALSE(t.firmware->sawStep(0x1E));
    }
}

TEST(LlfSystemArea, RomBWritesThePagesFromTheCombinedImageCode) {
    SystemAreaRig t("rom-b");
    // The SLC table the drive proposes becomes the station's and lays out the pages.
    t.proposed.slcTable = {};
    // The even-numbered SLC entries proposed by the drive become the station's table and decide
    // the page layout behind the 0x48 count below.
    for (size_t i = 0; i < 64; ++i) t.proposed.slcTable[i] = uint8_t(2 * i);
    ASSERT_TRUE(t.runStage()) << t.rig.log;
    EXPECT_TRUE(t.logHas(" >>> Write Sblock & Back Door<<<\r\n >>> Write P & C Group<<<\r\n+ Disk Max LBA"))
        << t.rig.log;
    // ROM B writes the pages itself with steps 0x47 and 0x48 and never sends step 0x22.
    EXPECT_FALSE(t.firmware->sawStep(0x22));
    EXPECT_EQ(t.firmware->stepCount(0x48), 2 * (1u + 1u + 1u + 4u));  // T0, filler page 1, P0 = 2, pages 3-6

    // ROM B with a combined image: the run-time code starts at 0x48000 of the file.
    const std::string code = FileBytes(SamplePath("LLF/QZ7150_LLF_AB.bin"), 0x48000, kRuntimeCodeBytes);
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(t.rig.memory(kRuntimeCodeAddress, code.size()), code);

    ASSERT_FALSE(t.pages.empty());
    EXPECT_EQ(t.pages.back().block, 0x0201);  // code group 1 last
    EXPECT_EQ(t.stepCodes().back(), 0x27);
}

TEST(LlfSystemArea, RomBFailuresEndTheRunWithTheWriteCode) {
    struct Case {
        uint8_t step;
        int32_t code;
        const char* logLine;
    };
    const Case cases[] = {
        {0x48, kErrSBlockCopy0, "\r\n >>> Write Sblock & Back Door<<<\r\n ### Write Sblock & Back Door Failed"},
        {0x47, kErrParamGroupCopy0, "\r\n >>> Write P & C Group<<<\r\n ### Write P & C Group Failed"},
    };
    for (const Case& c : cases) {
        SystemAreaRig t("rom-b");
        // Result 3 fails the step: 0x48 fails S-block copy 0 and 0x47 fails para-group copy 0.
        // Both report location 0 and the same trace line, and the stage ends on the failing step.
        t.firmware->results[c.step] = 3;
        EXPECT_FALSE(t.runStage());
        EXPECT_EQ(t.rig.slot.errorCode, c.code);
        EXPECT_EQ(t.rig.slot.errorLocation, 0u);
        EXPECT_TRUE(t.logHas(c.logLine)) << t.rig.log;
        EXPECT_TRUE(t.rig.trace.contains("Write gulLLFtrans[0]=0x22 Failed!!\n"));
        EXPECT_EQ(t.stepCodes().back(), c.step);
    }
}

}  // namespace
}  // namespace nalor::test
