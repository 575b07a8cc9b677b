// Stages 1 to 3 and the end of the LLF run against a simulated drive with a scripted firmware.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LlfTestRig.h"
#include "config/CodeFileImage.h"
#include "transport/ResultCodes.h"
#include "platform/Bytes.h"
#include "platform/SystemVersion.h"
#include "llf/OrderInformation.h"

namespace nalor::test {
namespace {

// The controller address the code load fills: CodeFileOffsetDecidesWhatLandsInProgramRam expects
// 0x8000 bytes of the code file here and zeros in the 512 bytes after them.
constexpr uint32_t kProgramRam = 0x38000;
// The first-time and second-time DDR-init tests read this word after a run and expect a different
// value in each case.
constexpr uint32_t kGcProducerWord = 0xFFF6008C;
// Base of the DRAM window. The pattern test reads one 512-byte sector every 0x80000 bytes from
// here, and the failure tests expect the first sector to still be zero.
constexpr uint32_t kDram = 0x80000000;
// Writing 1 here before run() makes the run count as a second-time LLF, so lastRun().secondTime()
// then returns true.
constexpr uint32_t kSecondTimeWordA = 0xFFF60000 + 0x252;

// Uses NALOR_TEST_TMP when it is set and /tmp otherwise, and creates an llf-prep subdirectory
// there. create_directories leaves an existing directory alone.
std::string TempDir() {
    const char* base = std::getenv("NALOR_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(base != nullptr ? base : "/tmp") / "llf-prep";
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Reads the whole file and returns up to length bytes from offset, so npos returns the rest of the
// file. A missing file reads as empty, and substr then throws std::out_of_range for any offset
// above the size.
std::string ReadFileBytes(const std::string& path, size_t offset, size_t length) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.substr(offset, length);
}

// The file is truncated, so a generated file left over from an earlier run is replaced, not
// appended to.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The search restarts at at + 1, so overlapping matches count: needle "aa" in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Also true for an empty string, so a read that returned nothing passes as all zero.
bool AllZero(const std::string& bytes) { return bytes.find_first_not_of('\0') == std::string::npos; }

// The rig with a scripted firmware that passes the DDR init and the DRAM check.
struct PrepRig : LlfTestRig {
    // Tests reach the scripted firmware through this pointer: they set results, hung steps and
    // hooks before run(), then read the steps it saw.
    explicit PrepRig(const std::string& profile = "rom-a") : LlfTestRig(profile) {
        firmware = &installFirmware<ScriptedFirmware>();
    }
    ScriptedFirmware* firmware;
};

TEST(LlfPreparation, HeaderLinesAndReportValues) {
    PrepRig rig;
    // Slot index 2 pairs with portSerial[2] and shows in the log as "USB Port\t:3", one above the
    // index.
    rig.slot = MakeInitialSlot(2);
    SetField(rig.slot.devicePath, rig.devicePath);
    rig.slot.deviceHandle = rig.backend.open(rig.devicePath).handle;
    rig.slot.statusBox = &rig.status;
    SetField(rig.config.portSerial[2], "SN-PORT-3");
    // The first three fields appear under ORDER INFORMATION. The fourth is left empty.
    rig.station.productionInfo = {"WO123", "BOM-9", "2612", ""};
    rig.run();

    // The Windows line is built from the host's own values, so the expected header matches
    // whatever machine runs the test.
    const SystemVersion system = ReadSystemVersion();
    char version[128];
    std::snprintf(version, sizeof version, "\r\nWindows Version: %d.%d (Build:%d, %s)", system.major, system.minor,
                  system.build, system.name.c_str());
    const std::string header = std::string(
                                   "\r\n =============================================================="
                                   "\r\n[ORDER INFORMATION]\r\nWork Order: WO123\r\nBOM  : BOM-9\r\nWeekly Code: 2612"
                                   "\r\n =============================================================="
                                   "\r\nSerial Number: SN-PORT-3") +
                               version + "\r\nMP Version: QZ7150 MP Station V4628\r\nUSB Port\t:3" +
                               "\r\nCheck RAM Version...\r\nDebug Message: 0,0,4,161E0D3C ";
    // The log opens with "[ ", 19 characters, then " ]" at offset 21, and the header follows
    // straight after at offset 23.
    EXPECT_EQ(rig.log.substr(0, 2), "[ ");
    EXPECT_EQ(rig.log.substr(21, 2), " ]");
    EXPECT_EQ(rig.log.substr(23, header.size()), header);
    // The load lines come later in the log, each followed by its file path from SamplePath and a
    // trailing space.
    EXPECT_NE(rig.log.find("\r\nQz7150 Low Level Format Start ...\r\n\r\nLoad Flash INI to SDRAM..."
                           "\r\n --->FlashINI Path: " + SamplePath("Param/Flash_SIM.ini") + " \r\n"
                           "\r\nLoad Bank3 FW Code to PRAM...\r\n --->CodeFile Path: " +
                           SamplePath("LLF/QZ7150_LLF_A.bin") + " \r\n"),
              std::string::npos)
        << rig.log;
    const auto report = rig.station.report.snapshot();
    // The controller type carries the ROM word from the "Debug Message" line in lower-case hex.
    EXPECT_EQ(report.controllerType, "QZ7150_161e0d3c");
    EXPECT_EQ(report.flashParamFileName, "Flash_SIM.ini");
    EXPECT_TRUE(rig.trace.contains("\n    Start Doing LLF      "));
    EXPECT_TRUE(rig.trace.contains("[Doing LLF] ==>  Load LLF from File to SRAM OK!!\n\n"));
    // The status box receives only the DRAM size line.
    EXPECT_EQ(rig.status.text(), "Dram Size = 64MB\r\n");
}

TEST(LlfPreparation, UnsupportedControllerEndsAtOnceWithoutVerdict) {
    // One profile changes only the last digit of the ROM word and the other uses an unrelated
    // word. Both must stop at identification with kErrNotSupported, keep kNoErrorLocation, print
    // no "LLF Fail" verdict or asterisk banner, and send no firmware step.
    for (const char* profile : {"rom-a,rom=0x161E0D3D", "rom-b,rom=0x12345678"}) {
        PrepRig rig(profile);
        EXPECT_EQ(rig.run(), 0) << profile;
        EXPECT_EQ(rig.slot.errorCode, kErrNotSupported) << profile;
        EXPECT_EQ(rig.slot.errorLocation, kNoErrorLocation) << profile;
        const std::string tail = "\r\n ### Err: it is not CVN SSD";
        // Guards the substr below, which would throw if the log were shorter than the tail.
        ASSERT_GE(rig.log.size(), tail.size());
        EXPECT_EQ(rig.log.substr(rig.log.size() - tail.size()), tail) << profile;
        EXPECT_EQ(rig.log.find("LLF Fail"), std::string::npos) << profile;
        EXPECT_EQ(rig.log.find("*****"), std::string::npos) << profile;
        EXPECT_TRUE(rig.firmware->steps.empty()) << profile;
    }
}

TEST(LlfPreparation, CodeFileOffsetDecidesWhatLandsInProgramRam) {
    struct Case {
        const char* profile;
        const char* file;
        // The offset within the code file of the 0x8000 bytes that must land in program RAM. It
        // depends on both the ROM profile and the file, e.g. the AB file gives 0x11000 on rom-a
        // but 0x40000 on rom-b.
        uint32_t offset;
    };
    const Case cases[] = {
        {"rom-a", "QZ7150_LLF_A.bin", 0x11000},   // type 1
        {"rom-a", "QZ7150_LLF_AB.bin", 0x11000},  // type 0
        {"rom-b", "QZ7150_LLF_AB.bin", 0x40000},  // type 0
        {"rom-b", "QZ7150_LLF_B.bin", 0},         // type 2
    };
    for (const Case& c : cases) {
        PrepRig rig(c.profile);
        rig.useCodeFile(c.file);
        rig.run();
        const std::string expected = ReadFileBytes(SamplePath(std::string("LLF/") + c.file), c.offset, 0x8000);
        // Makes sure the sample file is long enough to supply the full window being compared.
        ASSERT_EQ(expected.size(), 0x8000u);
        EXPECT_TRUE(rig.memory(kProgramRam, 0x8000) == expected) << c.profile << " " << c.file;
        // The zero sector right after the window shows the load copies exactly 0x8000 bytes.
        EXPECT_TRUE(AllZero(rig.memory(kProgramRam + 0x8000, 512))) << c.profile << " " << c.file;
        // Step 0x01 reaching the firmware shows the run got past the load into stage 3.
        EXPECT_TRUE(rig.firmware->sawStep(0x01)) << c.profile << " " << c.file;
    }
}

TEST(LlfPreparation, CodeFileThatDoesNotSuitTheRomIsAConflict) {
    // An A-only code file on rom-b and a file that does not exist both end with the conflict code,
    // and program RAM stays untouched.
    for (const char* file : {"QZ7150_LLF_A.bin", "missing.bin"}) {
        PrepRig rig("rom-b");
        rig.useCodeFile(file);
        EXPECT_EQ(rig.run(), 0);
        EXPECT_EQ(rig.slot.errorCode, kErrRomRamConflict) << file;
        const std::string tail = "\r\n ### Err: ROM with RAM version is Conflict";
        EXPECT_EQ(rig.log.substr(rig.log.size() - tail.size()), tail) << file;
        EXPECT_TRUE(AllZero(rig.memory(kProgramRam, 512))) << file;
    }
}

TEST(LlfPreparation, CodeLoadFailureEndsAtOnce) {
    // The run stops with kErrCodeLoad. The log tail shows code 0x0C, the trace carries the same
    // line plus an OS error code, and no firmware step is sent.
    PrepRig rig("rom-a,fail-opcode=0xE1");  // every controller memory write fails
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.slot.errorCode, kErrCodeLoad);
    const std::string tail = "\r\n ### Err Code: 0x0C, [Doing LLF] ==>  Load Babk3 To SRAM Failed!!\n";
    EXPECT_EQ(rig.log.substr(rig.log.size() - tail.size()), tail);
    EXPECT_TRUE(rig.trace.contains(tail));
    EXPECT_TRUE(rig.trace.contains("[OS Error Code]"));
    EXPECT_TRUE(rig.firmware->steps.empty());
}

TEST(LlfPreparation, RamCodeLineFromTheFileOrTheSetting) {
    std::vector<uint8_t> image;
    // The image is written into the temporary directory and llfPath is pointed there, so the dated
    // run loads it by name.
    ASSERT_TRUE(BuildCodeFileImage({262144, 0x3C140007, 0, 5}, image));  // 2013/12/20, version 7
    const std::string dir = TempDir();
    WriteFileBytes(dir + "/Dated.bin", std::string(image.begin(), image.end()));

    PrepRig dated;
    SetField(dated.config.llfPath, dir);
    dated.useCodeFile("Dated.bin");
    dated.run();
    EXPECT_NE(dated.log.find("\r\nRAM Code: Date: 2013/12/20, Version: 7\r\nQz7150 Low Level Format Start"),
              std::string::npos)
        << dated.log;

    // This run keeps the rig's code file and sets only fwVersion. The RAM Code line then shows
    // that text and contains no "Date:".
    PrepRig named;
    SetField(named.station.settings.fwVersion, "QZ7150 FW 1.2.3");
    named.run();
    EXPECT_NE(named.log.find("\r\nRAM Code:QZ7150 FW 1.2.3\r\nQz7150 Low Level Format Start"), std::string::npos)
        << named.log;
    EXPECT_EQ(named.log.find("Date:"), std::string::npos);
}

TEST(LlfPreparation, FirstTimeRunWaitsForTheDdrInit) {
    PrepRig rig;
    rig.run();
    // "Frist" is spelled as the run writes it. The search text has to match byte for byte.
    EXPECT_NE(rig.log.find("\r\n[Frist Time LLF!!!]\r\n >>>Test DRAM =64MB and SRAM...\n\n"), std::string::npos);
    EXPECT_EQ(rig.log.find("Second Time"), std::string::npos);
    EXPECT_EQ(rig.drive->peek32(kGcProducerWord), 0x38004u);
    ASSERT_GE(rig.firmware->steps.size(), 2u);
    // The sample DRAM file: bytes 1013 to 1015 ride in the step word.
    EXPECT_EQ(rig.firmware->steps[0] & 0xFF, 0x01u);
    EXPECT_EQ(rig.firmware->steps[1], 0x02u);
    EXPECT_FALSE(rig.lastRun().secondTime());
}

TEST(LlfPreparation, SecondTimeRunNeverWaitsForTheDdrInit) {
    PrepRig rig;
    ASSERT_TRUE(rig.drive->poke32(kSecondTimeWordA, 0x0001));
    // Result 0 for step 0x01 would fail a DDR-init poll. The missing "DDR Init Failed!!" line
    // therefore proves the second-time path never polls it, and its first step is 0xFD instead.
    rig.firmware->results[0x01] = 0;  // a poll of the DDR init would fail the run
    rig.run();
    EXPECT_TRUE(rig.lastRun().secondTime());
    EXPECT_NE(rig.log.find("\r\n>>>[Second Time LLF!!!]\r\nQz7150 Low Level Format Start"), std::string::npos);
    EXPECT_EQ(rig.log.find("[Frist Time LLF!!!]"), std::string::npos);
    EXPECT_EQ(rig.log.find("DDR Init Failed!!"), std::string::npos);
    EXPECT_EQ(rig.drive->peek32(kGcProducerWord), 0x17004u);
    EXPECT_EQ(rig.firmware->steps[0], 0xFDu);
    EXPECT_NE(rig.log.find(" >>>Test DRAM =64MB and SRAM..."), std::string::npos);
}

TEST(LlfPreparation, DramAndSramPatternsLandWhereTheTestLooks) {
    PrepRig rig;
    rig.run();
    // 128 sectors for 64 MB, one per 512 KiB, and nothing past them.
    for (uint32_t i : {0u, 1u, 64u, 127u}) EXPECT_FALSE(AllZero(rig.memory(kDram + i * 0x80000, 512))) << i;
    EXPECT_TRUE(AllZero(rig.memory(kDram + 128 * 0x80000, 512)));
    EXPECT_TRUE(AllZero(rig.memory(kDram + 512, 512)));
    // The same SRAM sector in every 512-byte slot of both windows.
    const std::string sram = rig.memory(0xFFF62000, 512);
    EXPECT_FALSE(AllZero(sram));
    // These are the first and last slot of each SRAM window (0xFFF62000 to 0xFFF637FF and
    // 0xFFF66000 to 0xFFF677FF). The slot just past each window stays zero.
    for (uint32_t address : {0xFFF62000u, 0xFFF63600u, 0xFFF66000u, 0xFFF67600u})
        EXPECT_EQ(rig.memory(address, 512), sram) << std::hex << address;
    EXPECT_TRUE(AllZero(rig.memory(0xFFF63800, 512)));
    EXPECT_TRUE(AllZero(rig.memory(0xFFF67800, 512)));
    // The patterns differ from run to run.
    PrepRig other;
    // With the clock moved on, the first DRAM sector differs, so the pattern depends on the clock
    // value at run time.
    other.clock.advance(1234);
    other.run();
    EXPECT_NE(other.memory(kDram, 512), rig.memory(kDram, 512));
}

TEST(LlfPreparation, DramAboveSixtyFourMbFailsBeforeAnySectorIsWritten) {
    const std::string dir = TempDir();
    std::string text = ReadFileBytes(SamplePath("Param/Dram_SIM_64MB.ini"), 0, std::string::npos);
    const size_t at = text.find("DRAM_ACTUAL_SIZE = 64");
    ASSERT_NE(at, std::string::npos);
    // 21 is the length of "DRAM_ACTUAL_SIZE = 64", so only the size digits change. The copy asks
    // for 65 MB.
    text.replace(at, 21, "DRAM_ACTUAL_SIZE = 65");
    WriteFileBytes(dir + "/Dram_65MB.ini", text);

    PrepRig rig;
    SetField(rig.config.dramIniPath, dir);
    SetField(rig.config.dramIniFileName, "Dram_65MB.ini");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.slot.errorCode, kErrDramTest);
    EXPECT_NE(rig.log.find("\r\n >>>Test DRAM =65MB and SRAM...\n\n\r\n### Err:Test DRAM and Sram..."),
              std::string::npos);
    // Both windows still read zero, so the size check fails before any sector is written. The log
    // shows code 0x0F.
    EXPECT_TRUE(AllZero(rig.memory(kDram, 512)));
    EXPECT_TRUE(AllZero(rig.memory(0xFFF62000, 512)));
    EXPECT_NE(rig.log.find("\r\n### Error Code:0x0F"), std::string::npos);
}

TEST(LlfPreparation, StageThreeFailuresAndTheirCodes) {
    struct Case {
        const char* name;
        uint8_t step;
        bool hang;
        uint32_t result;
        int32_t code;
        const char* logLine;
        const char* traceLine;
    };
    const Case cases[] = {
        {"ddr init result 0", 0x01, false, 0, kErrDdrInit, "\r\nDDR Init Failed!!", nullptr},
        {"ddr init never done", 0x01, true, 0, kErrGcProducer, nullptr,
         "Get Firmware Result Failed!! gulLLFtrans[0] = 0x01\n"},
        {"dram check result 0", 0x02, false, 0, kErrDramTest, "\r\n### Err:Test DRAM and Sram...", nullptr},
        {"dram check never done", 0x02, true, 0, kErrFirmware, "\r\n### Err:Test DRAM and Sram...", nullptr},
    };
    for (const Case& c : cases) {
        PrepRig rig;
        if (c.hang) {
            rig.firmware->hungSteps.insert(c.step);
        } else {
            rig.firmware->results[c.step] = c.result;
        }
        EXPECT_EQ(rig.run(), 0) << c.name;
        EXPECT_EQ(rig.slot.errorCode, c.code) << c.name;
        if (c.logLine != nullptr) {
            EXPECT_NE(rig.log.find(c.logLine), std::string::npos) << c.name;
        }
        if (c.traceLine != nullptr) {
            EXPECT_TRUE(rig.trace.contains(c.traceLine)) << c.name;
        }
        EXPECT_TRUE(AllZero(rig.memory(kDram, 512))) << c.name;
        EXPECT_EQ(Count(rig.log, "\r\n>>>LLF Fail !!!!"), 1u) << c.name;
    }
}

TEST(LlfPreparation, UnreadableSecondTimeWordGoesToTheVerdict) {
    // The second-time word cannot be read, so the run skips the "Low Level Format Start" line. It
    // goes straight to the verdict with code 0x46, and kFinalStatusFail is still the last step
    // sent.
    PrepRig rig("rom-a,fail-opcode=0xED");  // controller memory reads fail
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.slot.errorCode, kErrFwRead);
    EXPECT_EQ(rig.log.find("Low Level Format Start"), std::string::npos);
    EXPECT_NE(rig.log.find("\r\n>>>LLF Fail !!!!\r\n### Error Code:0x46"), std::string::npos);
    EXPECT_EQ(rig.firmware->steps.back(), LlfRun::kFinalStatusFail);
}

TEST(LlfPreparation, SelfTestEraseTypeStaysInTheRun) {
    PrepRig rig;
    // With testMode 1, the run uses erase type 2 internally. Both the rig's configuration and the
    // run's own config() keep the configured value 1.
    rig.config.testMode = 1;
    rig.config.eraseType = 1;
    rig.run();
    EXPECT_EQ(rig.lastRun().eraseType(), 2u);
    EXPECT_EQ(rig.config.eraseType, 1u);
    EXPECT_EQ(rig.lastRun().config().eraseType, 1u);
}

TEST(LlfPreparation, MissingDramParameterFile) {
    PrepRig rig;
    // Without the DRAM parameter file the run stops with kErrDramParamLoad before step 0x01
    // reaches the firmware.
    SetField(rig.config.dramIniFileName, "missing.ini");
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.slot.errorCode, kErrDramParamLoad);
    EXPECT_FALSE(rig.firmware->sawStep(0x01));
}

TEST(LlfFinish, VerdictFinalStatusAndWholeSecondsOfTotalTime) {
    PrepRig rig;
    // Result 0 for step 0x02 fails the DRAM check. The 2999 the hook adds during that step prints
    // as "2 Second", so the fraction is dropped, not rounded up to 3.
    rig.firmware->results[0x02] = 0;
    rig.firmware->hook = [&](sim::SimFirmwareContext&, uint32_t step) {
        if (step == 0x02) rig.clock.advance(2999);
    };
    EXPECT_EQ(rig.run(), 0);
    const std::string tail =
        "\r\n**********************************\r\n>>>LLF Fail !!!!\r\n### Error Code:0x0F"
        "\r\n>>>Total LLF Time = 2 Second\r\n**********************************";
    EXPECT_EQ(rig.log.substr(rig.log.size() - tail.size()), tail);
    EXPECT_EQ(rig.firmware->steps.back(), LlfRun::kFinalStatusFail);
    EXPECT_TRUE(rig.trace.contains("\n    End Doing Erase All     "));
}

TEST(LlfFinish, DriveThatStopsAnsweringIsGivenUpAfterThreeStatusWrites) {
    PrepRig rig;
    rig.firmware->results[0x02] = 0;
    // This cuts the link on every 512-byte data-out whose first little-endian word is
    // kFinalStatusFail. The verdict block then appears once per status write, three times in all,
    // while the total-time line appears once and step 0x27 is never reached.
    rig.link.cutWhen = [](const ScsiRequest& request) {
        return request.direction == DataDirection::Out && request.length == 512 && request.data != nullptr &&
               GetLe32(request.data) == LlfRun::kFinalStatusFail;
    };
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.slot.errorCode, kErrDramTest);
    EXPECT_EQ(Count(rig.log, "\r\n>>>LLF Fail !!!!\r\n### Error Code:0x0F"), 3u);
    EXPECT_EQ(Count(rig.log, ">>>Total LLF Time"), 1u);
    EXPECT_FALSE(rig.firmware->sawStep(0x27));
}

TEST(LlfFinish, RomBReadsLbaZeroAtTheEnd) {
    for (const char* profile : {"rom-a", "rom-b"}) {
        PrepRig rig(profile);
        rig.useCodeFile("QZ7150_LLF_AB.bin");
        rig.firmware->results[0x02] = 0;
        rig.run();
        const ScsiRequest& last = rig.link.requests.back();
        // Checks for a READ(10) (opcode 0x28) of LBA 0 (cdb bytes 2 to 5), one block long
        // (cdb[8]), with a 3 second timeout. Only rom-b must end its run with this request.
        const bool lbaZeroRead = last.cdb[0] == 0x28 && last.cdb[2] == 0 && last.cdb[3] == 0 && last.cdb[4] == 0 &&
                                 last.cdb[5] == 0 && last.cdb[8] == 1 && last.timeoutSeconds == 3;
        EXPECT_EQ(lbaZeroRead, std::string(profile) == "rom-b") << profile;
    }
}

}  // namespace
}  // namespace nalor::test
