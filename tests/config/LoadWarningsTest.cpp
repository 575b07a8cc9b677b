// What the loaders tolerate is told, one line per finding, on copies of the sample station.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ConfigTestTemp.h"
#include "config/ConfigFile.h"
#include "config/LoadWarnings.h"
#include "config/NearestName.h"
#include "config/ParamFile.h"
#include "config/StationSettings.h"
#include "platform/Trace.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshSampleStation;
using testing::ReadBytes;
using testing::WriteBytes;

// The sample station folder with one file edited: pattern (a regular expression over the whole
// file, multiline) replaced by replacement.
struct Station {
    // FreshSampleStation removes and recreates the test's folder, so each Station built in a loop
    // replaces the copy the previous iteration edited.
    fs::path folder = FreshSampleStation();
    fs::path cfg = folder / "ConfigFile" / "QZ7150_Normal.cfg";
    fs::path flash = folder / "Param" / "Flash_SIM.ini";
    fs::path dram = folder / "Param" / "Dram_SIM_64MB.ini";
    fs::path settings = folder / "AP_Setting.ini";

    // The ASSERT fails the test when the pattern no longer matches, so a stale pattern cannot
    // quietly test an unedited file. The ASSERT leaves only edit, not the calling test.
    void edit(const fs::path& file, const std::string& pattern, const std::string& replacement) {
        const std::string before = ReadBytes(file);
        const std::string after = std::regex_replace(before, std::regex(pattern, std::regex::multiline), replacement);
        ASSERT_NE(before, after) << pattern << " is not in " << file;
        WriteBytes(file, after);
    }
    // The station folder is passed as the base for the relative paths inside the configuration.
    std::vector<std::string> configWarnings(StationSettings with = {}) const {
        return ConfigFileWarnings(with, cfg.string(), folder.string());
    }
};

// Every line gets its own newline, so no warnings give "" and one warning compares against its
// text plus "\n".
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

TEST(LoadWarnings, TheSampleStationLoadsWithoutAWord) {
    Station s;
    EXPECT_EQ(Joined(StationSettingsWarnings(s.settings.string())), "");
    EXPECT_EQ(Joined(s.configWarnings()), "");
    EXPECT_EQ(Joined(ConfigFileWarnings({}, (s.folder / "ConfigFile" / "QZ7150_SelfTest.cfg").string(), s.folder.string())),
              "");
}

// Each case edits one line of the normal sample on a fresh copy and expects exactly one warning,
// naming the file and the line number. LOOP 99999999999999 keeps its low 32 bits, 0x107A3FFF,
// which is 276447231, and TOTAL_DEFECT 0x12345 keeps 0x2345, which is 9029.
TEST(LoadWarnings, EachToleratedConfigurationLineIsToldWithItsLine) {
    struct Case {
        const char* pattern;
        const char* replacement;
        const char* warning;  // the one warning expected
    } cases[] = {
        {"^INC_SERIAL=0x1", "INC_SERAIL=0x1",
         "QZ7150_Normal.cfg:20: unknown key INC_SERAIL in [ATA] (did you mean INC_SERIAL?); ignored"},
        {"^DEFECT_LIMIT=0x1E", "DEFECT_LIMIT=thirty",
         "QZ7150_Normal.cfg:29: DEFECT_LIMIT 'thirty' is not a number; read as 0"},
        {"^DEFECT_LIMIT=0x1E", "DEFECT_LIMIT=30%",
         "QZ7150_Normal.cfg:29: DEFECT_LIMIT '30%' has '%' after the number; read as 30 (0x1E)"},
        {"^LOOP=0x1", "LOOP=99999999999999",
         "QZ7150_Normal.cfg:28: LOOP '99999999999999' does not fit 32 bits; read as 276447231 (0x107A3FFF)"},
        {"^LOOP=0x1", "LOOP=",
         "QZ7150_Normal.cfg:28: LOOP has no value; read as 0"},
        {"^TOTAL_DEFECT=0x20", "TOTAL_DEFECT=0x12345",
         "QZ7150_Normal.cfg:30: TOTAL_DEFECT '0x12345' does not fit 16 bits; read as 9029 (0x2345)"},
        {"^SERIAL=NS2612000001", "SERIAL=NS2612000001NS2612000001",
         "QZ7150_Normal.cfg:18: SERIAL is 24 characters long; cut to 20: 'NS2612000001NS261200'"},
        {"^USE_FPGA=0x0", "USE_FPGA=yes", "QZ7150_Normal.cfg:39: USE_FPGA 'yes' is not a number; read as 0"},
        {"^\\[SELF_TEST\\]", "[SELF_TST]",
         "QZ7150_Normal.cfg:27: unknown section [SELF_TST] (did you mean [SELF_TEST]?); its keys are ignored"},
        {"^SHOW_SERIAL=0x0", "SHOW_SERIAL=0x0\r\nMODEL=OTHER",
         "QZ7150_Normal.cfg:22: key MODEL appears again in [ATA] (first at line 16); this value is ignored"},
        {"^ERASE_TYPE=0x0", "LOOP=0x2",
         "QZ7150_Normal.cfg:24: unknown key LOOP in [ERASE_TYPE] (it belongs in [SELF_TEST]); ignored"},
        {"^ERASE_TYPE=0x0", "ERASE_TYPE 0x0",
         "QZ7150_Normal.cfg:24: 'ERASE_TYPE 0x0' is not KEY=value or [SECTION]; ignored"},
        {"^TEST_MODE=0x0", "TEST_MODE=0x0\r\nTEST_PATTERN0=0x3\r\nTEST_PATTERN2=0x5",
         "QZ7150_Normal.cfg:35: TEST_PATTERN2 is never read: the pattern list ends at TEST_PATTERN1 (missing or 0)"},
        {"^TEST_MODE=0x0", "TEST_MODE=0x0\r\nTEST_PATTERN0=0x103",
         "QZ7150_Normal.cfg:34: TEST_PATTERN0 '0x103' does not fit 8 bits; read as 3"},
        {"^LLF_FILENAME=.*$", "LLF_FILENAME=QZ7150_LLF_X.bin\r",
         "QZ7150_Normal.cfg:3: LLF code file 'LLF/QZ7150_LLF_X.bin' does not exist (looked for {S}/LLF/QZ7150_LLF_X.bin); "
         "every drive fails 0x02"},
        {"^LLF_FILENAME=.*$", "LLF_FILENAME=\r",
         "QZ7150_Normal.cfg:2: LLF_FILENAME is not set: there is no LLF code file; every drive fails 0x02"},
        {"^INI_FILENAME=.*$", "INI_FILENAME=Flash_X.ini\r",
         "QZ7150_Normal.cfg:5: flash parameter file 'Param/Flash_X.ini' does not exist (looked for "
         "{S}/Param/Flash_X.ini); every drive fails 0x35"},
        {"^INI_PATH=.*$", "INI_PATH=\r",
         "QZ7150_Normal.cfg:5: INI_FILENAME is set but INI_PATH is empty; no flash parameter file is used"},
        {"^DRAMINI_PATH=.*$", "DRAMINI_PATH=LLF\r",
         "QZ7150_Normal.cfg:7: DRAM parameter file 'LLF/Dram_SIM_64MB.ini' does not exist (looked for "
         "{S}/LLF/Dram_SIM_64MB.ini); every drive fails 0x37"},
        {"^TEST_MODE=0x0\\r\\nPAT_FILE1=", "TEST_MODE=0x1\r\nPAT_FILE1=Param/Pattern.bin",
         "QZ7150_Normal.cfg:34: self-test pattern file 'Param/Pattern.bin' does not exist (looked for "
         "{S}/Param/Pattern.bin); every drive fails 0x31"},
        {"^TEST_MODE=0x0", "TEST_MODE=0x3",
         "QZ7150_Normal.cfg:33: TEST_MODE is 3 (sorting board) but SORTINI_FILENAME is not set; every drive fails 0x35"},
    };
    for (const Case& c : cases) {
        Station s;
        s.edit(s.cfg, c.pattern, c.replacement);
        // {S} stands for the station folder, whose location depends on the test name and scratch
        // root.
        const std::string expected =
            std::regex_replace(std::string(c.warning) + "\n", std::regex("\\{S\\}"), s.folder.string());
        EXPECT_EQ(Joined(s.configWarnings()), expected) << c.replacement;
    }
}

// Parameter files named by the configuration are checked during the same ConfigFileWarnings call,
// and their warnings name the parameter file and its own line.
TEST(LoadWarnings, ParameterFilesTheConfigurationNamesAreCheckedToo) {
    struct Case {
        // A pointer to member picks which file of the freshly built Station each case edits.
        const fs::path Station::*file;
        const char* pattern;
        const char* replacement;
        const char* warning;
    } cases[] = {
        {&Station::flash, "^gabPhyBlksPerDie\\s*=\\s*\\w+", "gabPhyBlksPerDie = 4l52",
         "Flash_SIM.ini:16: gabPhyBlksPerDie '4l52' has 'l52' after the number; read as 4"},
        {&Station::flash, "^gubCENum(\\s*)=", "Gubcenum$1=",
         "Flash_SIM.ini:{L}: unknown keyword Gubcenum (did you mean gubCENum?); every drive fails 0x36 here"},
        {&Station::flash, "^gubCENum\\s*=\\s*\\w+", "gubCENum = 0x104",
         "Flash_SIM.ini:{L}: gubCENum '0x104' does not fit 8 bits; read as 4"},
        {&Station::flash, "^gubCENum\\s*=\\s*\\w+", "gubCENum = 4 8",
         "Flash_SIM.ini:{L}: gubCENum: '8' after the value is ignored"},
        {&Station::flash, "^gubCENum\\s*=\\s*\\w+", "gubCENum",
         "Flash_SIM.ini:{L}: gubCENum has no value; read as 0"},
        {&Station::dram, "^DRAM_ACTUAL_SIZE\\s*=\\s*\\w+", "DRAM_ACTUAL_SIZE = sixty-four",
         "Dram_SIM_64MB.ini:{L}: DRAM_ACTUAL_SIZE 'sixty-four' is not a number; read as 0"},
    };
    for (const Case& c : cases) {
        Station s;
        // The edited line's number, for the expected text.
        const std::string text = ReadBytes(s.*c.file);
        std::smatch found;
        ASSERT_TRUE(std::regex_search(text, found, std::regex(c.pattern, std::regex::multiline))) << c.pattern;
        const std::string line = std::to_string(1 + std::count(text.begin(), text.begin() + found.position(0), '\n'));
        s.edit(s.*c.file, c.pattern, c.replacement);
        const std::string expected = std::regex_replace(std::string(c.warning) + "\n", std::regex("\\{L\\}"), line);
        EXPECT_EQ(Joined(s.configWarnings()), expected) << c.replacement;
    }
}

// The three findings only produce warnings, and LoadConfig still returns 1. "30%" loads as 30, the
// misspelt INC_SERAIL leaves incSerial at 0, and LOOP keeps its low 32 bits.
TEST(LoadWarnings, WarningsLeaveTheLoadedValuesAsTheyWere) {
    Station s;
    s.edit(s.cfg, "^DEFECT_LIMIT=0x1E", "DEFECT_LIMIT=30%");
    s.edit(s.cfg, "^INC_SERIAL=0x1", "INC_SERAIL=0x1");
    s.edit(s.cfg, "^LOOP=0x1", "LOOP=99999999999999");
    ASSERT_EQ(s.configWarnings().size(), 3u);
    NullTrace trace;
    ProductionConfig c;
    ASSERT_EQ(LoadConfig(trace, s.cfg.string(), c), 1);
    EXPECT_EQ(c.defectLimit, 30u);
    EXPECT_EQ(c.incSerial, 0u);
    EXPECT_EQ(c.loop, 276447231u);
}

// With asic 1, the DRAM file is looked for under the fixed kAsicDram16MbFile name in the station
// folder. The sample station does not have it, so the single warning names the setting and carries
// no line number.
TEST(LoadWarnings, AsicDramFileIsLookedForInTheStationFolder) {
    Station s;
    StationSettings settings;
    settings.asic = 1;
    const auto warnings = s.configWarnings(settings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "QZ7150_Normal.cfg: DRAM parameter file '" + s.folder.string() + "/" + kAsicDram16MbFile +
                               "' (set by ASIC=1 in AP_Setting.ini) does not exist; every drive fails 0x37");
}

// UI_MODE is read as decimal, so "0x1" gives 0. BCH 300 keeps 300 - 256 = 44 in 8 bits. A
// STATION_ID line gives no warning, so that case expects empty output.
TEST(LoadWarnings, SettingsFileFindings) {
    struct Case {
        const char* pattern;
        const char* replacement;
        const char* warning;
    } cases[] = {
        {"^UI_MODE=0", "UI_MODE=0x1", "AP_Setting.ini:5: UI_MODE '0x1' is read as a decimal number: 0"},
        {"^BCH=22", "BCH=300", "AP_Setting.ini:9: BCH '300' does not fit 8 bits; read as 44 (0x2C)"},
        {"^USB_HUB=0", "USB_HUBB=1", "AP_Setting.ini:8: unknown key USB_HUBB in [AP_SETTING] (did you mean USB_HUB?); ignored"},
        {"^LOCK_FUN=0", "LOCK_FUN=on", "AP_Setting.ini:7: LOCK_FUN 'on' is not a number; read as 0"},
        {"^CONFIG_FILE_PATH=ConfigFile", "CONFIG_FILE_PATH=Configs",
         "AP_Setting.ini:2: CONFIG_FILE_PATH 'Configs' is not a folder; the configurations are looked for in "
         "{S}/ConfigFile"},
        {"^ASIC=0", "ASIC=0\nSTATION_ID=line-3", ""},
    };
    for (const Case& c : cases) {
        Station s;
        s.edit(s.settings, c.pattern, c.replacement);
        std::string expected = std::regex_replace(std::string(c.warning), std::regex("\\{S\\}"), s.folder.string());
        // An empty expected warning means no output at all, so no newline is added.
        if (!expected.empty()) expected += "\n";
        EXPECT_EQ(Joined(StationSettingsWarnings(s.settings.string())), expected) << c.replacement;
    }
    Station s;
    fs::remove(s.settings);
    // A missing settings file gives one warning without a line number.
    EXPECT_EQ(Joined(StationSettingsWarnings(s.settings.string())),
              "AP_Setting.ini: does not exist; every setting takes its default\n");
}

TEST(LoadWarnings, StationIdIsAnOptionalSetting) {
    Station s;
    EXPECT_EQ(ReadStationSettings(s.settings.string()).stationId, "");
    s.edit(s.settings, "^ASIC=0", "ASIC=0\nSTATION_ID=Line 3 / bench 2");
    EXPECT_EQ(ReadStationSettings(s.settings.string()).stationId, "Line 3 / bench 2");
}

// An empty reason means the file is accepted. Section names match in any case ("[ata]"), and
// whitespace-only text counts as empty. A NUL byte marks the file as binary. Any readable text
// without a known section, such as the settings file or plain.txt, gets the same reason listing
// all five sections.
TEST(LoadWarnings, OnlyConfigurationFilesAreAcceptedAsSuch) {
    Station s;
    const fs::path dir = s.folder;
    WriteBytes(dir / "empty.cfg", " \r\n\r\n");
    WriteBytes(dir / "binary.cfg", std::string("[ATA]\0\x01\x02", 8));
    WriteBytes(dir / "plain.txt", "hello\nworld\n");
    WriteBytes(dir / "minimal.cfg", "[ata]\nSERIAL=1\n");
    EXPECT_EQ(NotAConfigFileReason(s.cfg.string()), "");
    EXPECT_EQ(NotAConfigFileReason((dir / "minimal.cfg").string()), "");
    EXPECT_EQ(NotAConfigFileReason((dir / "missing.cfg").string()), "does not exist");
    EXPECT_EQ(NotAConfigFileReason(dir.string()), "is a folder, not a file");
    EXPECT_EQ(NotAConfigFileReason((dir / "empty.cfg").string()), "is empty");
    EXPECT_EQ(NotAConfigFileReason((dir / "binary.cfg").string()), "is a binary file");
    EXPECT_EQ(NotAConfigFileReason(s.settings.string()),
              "has none of the sections [LLF_CONF], [ATA], [ERASE_TYPE], [SELF_TEST], [EXTRA_CONF]");
    EXPECT_EQ(NotAConfigFileReason((dir / "plain.txt").string()),
              NotAConfigFileReason(s.settings.string()));
}

// An adjacent swap such as SERAIL for SERIAL counts as one edit. "inc_serial" still finds
// INC_SERIAL. A name far from every candidate, or an empty name, gives no suggestion.
TEST(NearestName, SwapsCountOneAndFarNamesGiveNoGuess) {
    const std::string_view names[] = {"INC_SERIAL", "ASK_SERIAL", "SHOW_SERIAL", "SERIAL"};
    EXPECT_EQ(EditDistance("INC_SERAIL", "INC_SERIAL", false), 1u);
    EXPECT_EQ(NearestName("INC_SERAIL", names, false), "INC_SERIAL");
    EXPECT_EQ(NearestName("inc_serial", names, false), "INC_SERIAL");
    EXPECT_EQ(NearestName("SERIALS", names, true), "SERIAL");
    EXPECT_EQ(NearestName("WORK_ORDER", names, true), "");
    EXPECT_EQ(NearestName("", names, true), "");
}

}  // namespace
}  // namespace nalor
