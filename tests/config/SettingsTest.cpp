/*
 * Tests the station settings reader and the path helpers built on it, using files written into a
 * fresh folder per test. ReadStationSettings is checked on a missing file and on one-key files,
 * where each integer keeps only its low byte and a string value loses surrounding quotes. The
 * SettingsPaths fixture first makes its folder the working folder, which also fixes settingsFile.
 * ResolveConfigFolder then reads the configuration folder and name from that file and traces only
 * a named folder that does not exist. The two write functions put those keys back into the same
 * file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ConfigTestTemp.h"
#include "config/StationSettings.h"

namespace nalor {
namespace {

using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// With no file, every integer is 0 except BCH, which is 22, and BASE_PATH reads as the text "0".
TEST(SettingsRead, MissingFileGivesEveryDefault) {
    auto dir = FreshTestFolder();
    StationSettings s = ReadStationSettings((dir / "AP_Setting.ini").string());
    EXPECT_EQ(s.enableFun, 0);
    EXPECT_EQ(s.uiMode, 0);
    EXPECT_STREQ(s.basePath, "0");
    EXPECT_EQ(s.lockFun, 0);
    EXPECT_EQ(s.usbHub, 0);
    EXPECT_EQ(s.bch, 22);
    EXPECT_STREQ(s.fwVersion, "");
    EXPECT_STREQ(s.apVersion, "");
    EXPECT_EQ(s.autoHandler, 0);
    EXPECT_EQ(s.asic, 0);
}

// Each case rewrites the file with one key and reads one field. The low byte is kept: 300 is
// 0x12C, giving 44, and 257 gives 1. A low byte of 0 in BCH gives 22, as BCH=256 and BCH=0 both
// show.
TEST(SettingsRead, IntegersKeepTheirLowByteAndBchFallsBackTo22) {
    auto dir = FreshTestFolder();
    auto path = (dir / "AP_Setting.ini").string();
    struct Case {
        const char* line;
        // A pointer to member lets one table check different uint8_t fields of the same result.
        uint8_t StationSettings::*field;
        uint8_t expected;
    } cases[] = {
        {"BCH=0", &StationSettings::bch, 22},          {"BCH=300", &StationSettings::bch, 44},
        {"BCH=256", &StationSettings::bch, 22},        {"BCH=40", &StationSettings::bch, 40},
        {"BCH=0x28", &StationSettings::bch, 22},       // decimal only: "0x28" reads as 0
        {"UI_MODE=256", &StationSettings::uiMode, 0},  {"UI_MODE=257", &StationSettings::uiMode, 1},
        {"ENABLE_FUN=-1", &StationSettings::enableFun, 255},
        {"lock_fun = 2", &StationSettings::lockFun, 2}, {"USB_HUB=1x", &StationSettings::usbHub, 1},
        {"AUTO_HANDLER=1", &StationSettings::autoHandler, 1}, {"ASIC=3", &StationSettings::asic, 3},
    };
    for (const Case& c : cases) {
        // CRLF endings are used here; the string case below uses bare LF, so both are accepted.
        WriteBytes(path, std::string("[AP_SETTING]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ReadStationSettings(path).*c.field, c.expected) << c.line;
    }
    // A lower-case section name still matches, a value keeps its inner space, and the quotes
    // around AP_VERSION are dropped.
    WriteBytes(path, "[ap_setting]\nFW_VERSION=SIM 1.0\nAP_VERSION=\"Line 3\"\nBASE_PATH=/orders\n");
    StationSettings s = ReadStationSettings(path);
    EXPECT_STREQ(s.fwVersion, "SIM 1.0");
    EXPECT_STREQ(s.apVersion, "Line 3");
    EXPECT_STREQ(s.basePath, "/orders");
}

// Each test gets its own empty folder as working folder; trace_ records any trace text so tests
// can require it empty or exact.
class SettingsPaths : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so dir_ already names the fresh folder here.
    void SetUp() override { ASSERT_TRUE(SetWorkingFolder(paths_, dir_.string())); }
    // The section header is prepended, so body supplies only the key lines and their own endings.
    void settings(const std::string& body) { WriteBytes(dir_ / "AP_Setting.ini", "[AP_SETTING]\r\n" + body); }

    std::filesystem::path dir_ = FreshTestFolder();
    StationPaths paths_;
    CaptureTrace trace_;
};

TEST_F(SettingsPaths, WorkingFolderAndSettingsFileAreJoinedWithSlash) {
    EXPECT_EQ(std::string(paths_.settingsFile), dir_.string() + "/AP_Setting.ini");
    // A 300-character folder is refused, and the check below shows a refused call leaves the
    // earlier folder in place.
    EXPECT_FALSE(SetWorkingFolder(paths_, std::string(300, 'a')));
    EXPECT_EQ(std::string(paths_.workingFolder), dir_.string());  // unchanged
    StationPaths fromCwd;
    // RefreshWorkingFolder takes the process's current directory rather than a given path.
    ASSERT_TRUE(RefreshWorkingFolder(fromCwd));
    EXPECT_EQ(std::string(fromCwd.workingFolder), std::filesystem::current_path().string());
}

TEST_F(SettingsPaths, MissingKeysUseTheWorkingFolder) {
    // With no settings file, neither key is found and the working folder fills both values without
    // any trace.
    ASSERT_TRUE(ResolveConfigFolder(trace_, paths_));  // no settings file at all
    EXPECT_EQ(std::string(paths_.configFolder), dir_.string());
    // The default name is the working folder's text: it matches no configuration file.
    EXPECT_EQ(std::string(paths_.configFileName), dir_.string());
    EXPECT_EQ(trace_.text(), "");
}

TEST_F(SettingsPaths, ExistingFolderIsMadeAbsolute) {
    std::filesystem::create_directories(dir_ / "cfgs");
    // The relative path is resolved against the working folder and normalised, so
    // "./cfgs/../cfgs/" becomes dir_/cfgs with no trailing slash.
    settings("CONFIG_FILE_PATH=./cfgs/../cfgs/\r\nCONFIG_FILE_NAME=QZ7150_Normal.cfg\r\n");
    ASSERT_TRUE(ResolveConfigFolder(trace_, paths_));
    EXPECT_EQ(std::string(paths_.configFolder), (dir_ / "cfgs").string());
    EXPECT_STREQ(paths_.configFileName, "QZ7150_Normal.cfg");
    EXPECT_EQ(trace_.text(), "");
}

// A named folder that does not exist is replaced by ConfigFile under the working folder, and that
// folder is only named, not created.
TEST_F(SettingsPaths, MissingFolderFallsBackToConfigFileWithoutCreatingIt) {
    const std::string named = (dir_ / "gone").string();
    settings("CONFIG_FILE_PATH=" + named + "\r\nCONFIG_FILE_NAME=\r\n");
    ASSERT_TRUE(ResolveConfigFolder(trace_, paths_));
    EXPECT_EQ(std::string(paths_.configFolder), (dir_ / "ConfigFile").string());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ConfigFile"));
    EXPECT_STREQ(paths_.configFileName, "");  // an empty value leaves the name empty
    // The trace names both the missing folder and the settings file it came from.
    EXPECT_EQ(trace_.text(), "\nNo exist Conifig File Path:\n" + named + "\nFrom Ini:\n" +
                                 std::string(paths_.settingsFile) + "\n");
}

TEST_F(SettingsPaths, TheTwoKeysAreWrittenBackKeepingTheRest) {
    // The file holds a comment, a key to replace, a blank line and a second section, all of which
    // must survive.
    settings("; hand edited\r\nBCH=30\r\nCONFIG_FILE_NAME=old.cfg\r\n\r\n[OTHER]\r\nX=1\r\n");
    std::strcpy(paths_.configFolder, "/line/ConfigFile");
    std::strcpy(paths_.configFileName, "QZ7150_SelfTest.cfg");
    // CONFIG_FILE_NAME is replaced in place, and CONFIG_FILE_PATH, absent before, is added after
    // the section's last key line, ahead of the blank line and [OTHER].
    ASSERT_TRUE(WriteConfigFileNameSetting(paths_));
    ASSERT_TRUE(WriteConfigFolderSetting(paths_));
    EXPECT_EQ(ReadBytes(paths_.settingsFile),
              "[AP_SETTING]\r\n; hand edited\r\nBCH=30\r\nCONFIG_FILE_NAME=QZ7150_SelfTest.cfg\r\n"
              "CONFIG_FILE_PATH=/line/ConfigFile\r\n\r\n[OTHER]\r\nX=1\r\n");
}

}  // namespace
}  // namespace nalor
