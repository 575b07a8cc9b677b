/*
 * Tests the configuration file code: number parsing, loading a text file into a ProductionConfig
 * record, formatting and saving that record, and listing the .cfg files in a folder. The load
 * tests write a file into a fresh per-test folder and call LoadConfig with a captured trace, so
 * they check both the record and the exact trace text. The save test makes a full round trip: the
 * formatted text is saved, read back byte for byte, loaded again and formatted again to the same
 * text. The failure cases check the trace lines, the reported error code, and that no stray file
 * is left behind.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ConfigTestTemp.h"
#include "config/ConfigFile.h"
#include "config/StationSettings.h"

namespace nalor {
namespace {

using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// Each case pairs an input with its expected value. "0x1G" stops at G and gives 1, and "012" is
// read as decimal 12, not octal. Hex "0x123456789" keeps its low 32 bits, 0x23456789, but decimal
// "4294967296", one past the 32-bit maximum, gives 0. A leading space or minus sign also gives 0.
TEST(ConfigParseNumber, HexAfterPrefixDecimalOtherwiseStopsAtFirstNonDigit) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"0x28800", 0x28800}, {"0X1e", 30},        {"10", 10},          {"12abc", 12},
        {"0x1G", 1},          {"", 0},             {"abc", 0},          {"-5", 0},
        {"0x", 0},            {" 5", 0},           {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"4294967296", 0},    {"0x123456789", 0x23456789}, {"012", 12},
    };
    // The streamed text names the failing input, which the loop would not show otherwise.
    for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

class ConfigLoad : public ::testing::Test {
protected:
    // Pre-fills portSerial[3] with "stale" so a test can see whether a load clears fields the file
    // never sets. It also requires every load through this helper to return 1.
    ProductionConfig load(const std::string& text, const StationSettings& settings = {}) {
        auto path = dir_ / "t.cfg";
        WriteBytes(path, text);
        ProductionConfig config;
        std::strcpy(config.portSerial[3], "stale");
        EXPECT_EQ(LoadConfig(trace_, settings, path.string(), config), 1);
        return config;
    }
    // gtest builds a new fixture object for each test, so every test gets its own emptied folder.
    std::filesystem::path dir_ = FreshTestFolder();
    CaptureTrace trace_;
};

// Both a missing path and a path that names a folder return 0 and trace the same two lines. The
// record keeps its earlier model and loop, so a failed load must not reset it.
TEST_F(ConfigLoad, MissingOrUnreadableFileLeavesTheRecordAsItWas) {
    ProductionConfig config;
    std::strcpy(config.model, "KEEP");
    config.loop = 77;
    for (auto path : {dir_ / "none.cfg", dir_}) {
        trace_.clear();
        EXPECT_EQ(LoadConfig(trace_, path.string(), config), 0);
        EXPECT_EQ(trace_.text(), "\"" + path.string() + "\" File Not Exist!!\nLoad Config File Failed\n\n");
    }
    EXPECT_STREQ(config.model, "KEEP");
    EXPECT_EQ(config.loop, 77u);
}

// After a successful load, keys the file does not give take these defaults: load address 0x28800,
// loop 1, defect limit 30, both defect totals 32 and ECC threshold 20. Every other field is
// zeroed, including the pre-filled portSerial[3].
TEST_F(ConfigLoad, EmptyOrPartialFileTakesTheDefaultsAndZeroesTheRest) {
    ProductionConfig c = load("[LLF_CONF]\r\nLLF_PATH=LLF\r\n");
    EXPECT_STREQ(c.llfPath, "LLF");
    EXPECT_STREQ(c.portSerial[3], "");
    EXPECT_EQ(c.llfLoadAddr, 0x28800u);
    EXPECT_EQ(c.llfOpJmpAddr, 0u);
    EXPECT_EQ(c.loop, 1u);
    EXPECT_EQ(c.defectLimit, 30u);
    EXPECT_EQ(c.totalDefect, 32u);
    EXPECT_EQ(c.addDefect, 32u);
    EXPECT_EQ(c.eccThreshold, 20u);
    EXPECT_EQ(c.testMode, 0u);
    EXPECT_EQ(c.testPatterns[0], 0u);
    EXPECT_EQ(c.useFpga, 0u);
    EXPECT_EQ(trace_.text(), "Load Config File OK\n\n");

    ProductionConfig empty = load("");
    EXPECT_EQ(empty.loop, 1u);
    // sizeof minus one keeps the embedded NUL and the 0xFF byte, which building from the bare
    // pointer would drop. The load must equal the empty-file load, so no line here sets a value,
    // not even LOOP under the unclosed header.
    static const char kGarbage[] = "garbage\0\xff\n[SELF_TEST\nLOOP=5\n";
    EXPECT_EQ(FormatConfig(empty), FormatConfig(load(std::string(kGarbage, sizeof kGarbage - 1))));
}

// Strings are cut to their field's capacity less the terminator: 300 'p' become 259, 50 'M' become
// 40, 25 digits become 20 and the firmware version becomes 8 characters. Numbers are cut to their
// field's width, so TOTAL_DEFECT 0x12345 keeps its low 16 bits, 0x2345, and USE_FPGA 7 becomes 1.
TEST_F(ConfigLoad, ValuesAreCutToTheirFieldsAndNumbersToTheirWidths) {
    std::string longText(300, 'p');
    ProductionConfig c = load(
        "[LLF_CONF]\nLLF_PATH=" + longText + "\nLLF_LOAD_ADDR=0x100\n"
        "[ATA]\nMODEL=" + std::string(50, 'M') + "\nFIRM_VER=123456789AB\nSERIAL=" +
        std::string(25, '7') + "\nINC_SERIAL=1\n"
        "[SELF_TEST]\nTOTAL_DEFECT=0x12345\nLOOP=10\n[EXTRA_CONF]\nUSE_FPGA=7\n");
    EXPECT_EQ(std::string(c.llfPath), std::string(259, 'p'));
    EXPECT_EQ(std::string(c.model), std::string(40, 'M'));
    EXPECT_STREQ(c.firmVer, "12345678");
    EXPECT_EQ(std::string(c.serial), std::string(20, '7'));
    EXPECT_EQ(c.llfLoadAddr, 0x100u);
    EXPECT_EQ(c.incSerial, 1u);
    EXPECT_EQ(c.totalDefect, 0x2345u);
    EXPECT_EQ(c.loop, 10u);
    EXPECT_EQ(c.useFpga, 1u);
    // Save writes each number as upper-case hex with a 0x prefix and ends each line with CRLF, so
    // loop 10 appears as 0xA.
    std::string saved = FormatConfig(c);
    EXPECT_NE(saved.find("\r\nLOOP=0xA\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nUSE_FPGA=0x1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nTOTAL_DEFECT=0x2345\r\n"), std::string::npos);
}

TEST_F(ConfigLoad, UseFpgaReadsBackWhatSaveWrites) {
    struct Case {
        const char* value;
        uint32_t expected;
    } cases[] = {{"0x1", 1}, {"0X10", 1}, {"0x0", 0}, {"7", 1}, {"-1", 1}, {"abc", 0}, {"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(load(std::string("[EXTRA_CONF]\nUSE_FPGA=") + c.value + "\n").useFpga, c.expected)
            << c.value;
    }
}

TEST_F(ConfigLoad, PatternListEndsAtItsFirstZero) {
    // Patterns are read in index order and stop at the first one that is missing or reads as 0.
    // Entries after that stay 0 even when the file sets them.
    ProductionConfig c = load("[SELF_TEST]\nTEST_PATTERN0=0x3\nTEST_PATTERN1=0x0\nTEST_PATTERN2=0x5\n");
    EXPECT_EQ(c.testPatterns[0], 3);
    EXPECT_EQ(c.testPatterns[1], 0);
    EXPECT_EQ(c.testPatterns[2], 0);

    // Each value is cut to one byte before the zero check, so a value whose low byte is zero ends
    // the list just like an explicit 0.
    ProductionConfig low = load("[SELF_TEST]\nTEST_PATTERN0=0x103\nTEST_PATTERN1=0x200\nTEST_PATTERN2=4\n");
    EXPECT_EQ(low.testPatterns[0], 3);  // low byte kept
    EXPECT_EQ(low.testPatterns[1], 0);  // 0x200 keeps 0: the list ends
    EXPECT_EQ(low.testPatterns[2], 0);

    std::string many = "[SELF_TEST]\n";
    // 600 nonzero patterns (values 1 to 8) are more than the array keeps. Indices 0 to 510 are
    // filled and index 511 stays 0 as the list's end. Index 510 holds 510 % 8 + 1 = 7, which save
    // writes as TEST_PATTERN510=0x7, and save writes no entry 511.
    for (int n = 0; n < 600; ++n) many += "TEST_PATTERN" + std::to_string(n) + "=" + std::to_string(n % 8 + 1) + "\n";
    ProductionConfig full = load(many);
    EXPECT_EQ(full.testPatterns[510], 510 % 8 + 1);
    EXPECT_EQ(full.testPatterns[511], 0);
    std::string saved = FormatConfig(full);
    EXPECT_NE(saved.find("TEST_PATTERN510=0x7\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("TEST_PATTERN511="), std::string::npos);
}

// With default settings the DRAM folder comes from the file. With asic set to 3, the load replaces
// the folder with the current working directory and the file name with a fixed one.
TEST_F(ConfigLoad, AsicSettingFixesTheDramFileToTheCurrentDirectory) {
    const std::string text = "[LLF_CONF]\nDRAMINI_PATH=Param\nDRAMINI_FILENAME=Dram_SIM_64MB.ini\n";
    ProductionConfig plain = load(text);
    EXPECT_STREQ(plain.dramIniPath, "Param");
    StationSettings asic;
    asic.asic = 3;  // a load takes the 16 MB file whatever the ASIC type
    ProductionConfig fixed = load(text, asic);
    EXPECT_EQ(std::string(fixed.dramIniPath), std::filesystem::current_path().string());
    EXPECT_STREQ(fixed.dramIniFileName, "Dram_ESMT_M13S2561616A_16MB.ini");
}

// The expected text cuts MODEL at its CR, leaves portSerial out entirely, and writes empty string
// fields as a bare "KEY=". Patterns are written only up to the first zero entry.
TEST(ConfigSave, WritesEveryKeyInOrderWithCrLf) {
    ProductionConfig c;
    std::strcpy(c.llfPath, "LLF");
    std::strcpy(c.llfFileName, "code.bin");
    std::strcpy(c.model, "MODEL\r\nINJECTED=1");  // a line break in a field never splits a line
    std::strcpy(c.serial, "S1");
    std::strcpy(c.portSerial[0], "never written");
    c.codeFileType = 2;
    c.dramSizeMb = 64;
    c.planeMode = 2;
    c.llfLoadAddr = 0x28800;
    c.llfWriteFunAddr = 0xABCDEF01;
    c.buildOdbt = 3;
    c.loop = 1;
    c.defectLimit = 30;
    c.totalDefect = 32;
    c.addDefect = 32;
    c.eccThreshold = 20;
    c.testMode = 1;
    c.testPatterns[0] = 2;
    c.testPatterns[1] = 0xFF;
    c.useFpga = 1;
    const std::string expected =
        "[LLF_CONF]\r\nLLF_PATH=LLF\r\nLLF_FILENAME=code.bin\r\nINI_PATH=\r\nINI_FILENAME=\r\n"
        "DRAMINI_PATH=\r\nDRAMINI_FILENAME=\r\nLLF_WRITE_FUN_ADDR=0xABCDEF01\r\n"
        "LLF_LOAD_ADDR=0x28800\r\nLLF_OP_JMP_ADDR=0x0\r\nLLF_OP_JMP_ADDR_NO_INIT=0x0\r\n"
        "LLF_OP_INITSDRAM_JMP_ADDR=0x0\r\nSCANODBT_OP_JMP_ADDR=0x0\r\n"
        "\r\n[ATA]\r\nMODEL=MODEL\r\nFIRM_VER=\r\nSERIAL=S1\r\nASK_SERIAL=0x0\r\nINC_SERIAL=0x0\r\n"
        "SHOW_SERIAL=0x0\r\n"
        "\r\n[ERASE_TYPE]\r\nERASE_TYPE=0x0\r\nBUILD_ODBT=0x3\r\n"
        "\r\n[SELF_TEST]\r\nLOOP=0x1\r\nDEFECT_LIMIT=0x1E\r\nTOTAL_DEFECT=0x20\r\nADD_DEFECT=0x20\r\n"
        "ECC_THRESHOLD=0x14\r\nTEST_MODE=0x1\r\nTEST_PATTERN0=0x2\r\nTEST_PATTERN1=0xFF\r\n"
        "PAT_FILE1=\r\nSORTINI_PATH=\r\nSORTINI_FILENAME=\r\n"
        "\r\n[EXTRA_CONF]\r\nUSE_FPGA=0x1\r\n";
    EXPECT_EQ(FormatConfig(c), expected);

    auto dir = FreshTestFolder();
    auto path = dir / "out.cfg";
    // The 10000 bytes are longer than the expected text, so comparing the whole file proves the
    // save truncates rather than overwriting in place.
    WriteBytes(path, std::string(10000, 'x'));  // an existing longer file is replaced whole
    CaptureTrace trace;
    ASSERT_EQ(SaveConfig(trace, path.string(), c), 1);
    EXPECT_EQ(ReadBytes(path), expected);
    // A successful save adds nothing to the trace.
    EXPECT_EQ(trace.text(), "");

    // Loading the saved file and formatting it again must give the same text, and the full 32-bit
    // 0xABCDEF01 must survive the trip.
    ProductionConfig back;
    ASSERT_EQ(LoadConfig(trace, path.string(), back), 1);
    EXPECT_EQ(FormatConfig(back), expected);
    EXPECT_EQ(back.llfWriteFunAddr, 0xABCDEF01u);
}

// A failed save returns 0, puts the errno value in the optional out-parameter, and traces two
// lines: an open failure and the system's error text.
TEST(ConfigSave, FailureIsTracedWithItsReasonAndLeavesNothingBehind) {
    auto dir = FreshTestFolder();
    CaptureTrace trace;
    ProductionConfig c;
    const std::string bad = (dir / "missing" / "x.cfg").string();
    int error = 0;
    EXPECT_EQ(SaveConfig(trace, bad, c, &error), 0);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(trace.text(), "Open CFG File: " + bad + " failed!!\n[SaveConfig] " + bad + ": No such file or directory\n");

    std::filesystem::create_directory(dir / "taken.cfg");  // a folder where the file should go
    EXPECT_EQ(SaveConfig(trace, (dir / "taken.cfg").string(), c, &error), 0);
    EXPECT_EQ(error, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.cfg"));
    // After the failed save, only the pre-made taken.cfg folder may remain in the test folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file stays behind
}

// Only regular files whose names end in .cfg, in any letter case, are counted. folder.cfg,
// notes.txt and x.cfg.tmp are skipped. Names sort by byte value, so "C.CFG" comes before "a.cfg",
// and the stale entry is cleared.
TEST(ConfigList, SortedCfgFilesWithTheTraceBlock) {
    auto dir = FreshTestFolder();
    for (const char* name : {"b.cfg", "a.cfg", "C.CFG", "notes.txt", "x.cfg.tmp"})
        WriteBytes(dir / name, "");
    std::filesystem::create_directory(dir / "folder.cfg");
    CaptureTrace trace;
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(ListConfigFiles(trace, dir.string(), names), 3u);
    EXPECT_EQ(names, (std::vector<std::string>{"C.CFG", "a.cfg", "b.cfg"}));
    const std::string rule(75, '=');
    // The trace block has a 75-character rule, a fixed-width header line, the folder, and entries
    // numbered with three digits.
    EXPECT_EQ(trace.text(), "\n" + rule +
                                "\n= Config File Name in                                                     ="
                                "\n= " + dir.string() + "\n" + rule + "\n"
                                "[001]: C.CFG\n[002]: a.cfg\n[003]: b.cfg\n" + rule + "\n\n");

    for (auto folder : {dir / "folder.cfg", dir / "none"}) {
        trace.clear();
        EXPECT_EQ(ListConfigFiles(trace, folder.string(), names), 0u);
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(trace.text(), "\nFind First file failed for searching pattern:\n" +
                                    folder.string() + "/*.cfg\n");
    }
}

}  // namespace
}  // namespace nalor
