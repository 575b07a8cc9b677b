// Station start-up without a window: settings, configuration list and load, firmware box,
// title, PC ID, run folders and production-information folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ConfigTestTemp.h"
#include "config/ConfigFile.h"
#include "platform/ProfileFile.h"
#include "station/StationStartup.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// The sample station files in the source tree, copied into each test's folder.
const fs::path kExamples = fs::path(NALOR_SOURCE_DIR) / "examples";

// The minute is fixed at 42 and never appears in the PC ID, which holds only the date and the
// hour.
std::tm At(int year, int month, int day, int hour) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = 42;
    return t;
}

// The result of Load is ignored, so a missing file and a missing key both give "<missing>".
std::string SettingValue(const fs::path& ini, const char* key) {
    ProfileFile file;
    ProfileFile::Load(ini.string(), file);
    return file.getString("AP_SETTING", key, "<missing>");
}

// A copy of the sample station folder; the code files name relative folders, so the test runs
// with the station folder as its current directory, as the station does.
class StationStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = FreshTestFolder();
        for (const char* item : {"AP_Setting.ini", "ConfigFile", "LLF", "Param"})
            fs::copy(kExamples / item, dir_ / item, fs::copy_options::recursive);
        previous_ = fs::current_path();
        // The current directory belongs to the whole process, so TearDown must restore it or later
        // tests would resolve relative paths in a deleted folder.
        fs::current_path(dir_);
    }
    void TearDown() override { fs::current_path(previous_); }

    // Replaces the whole settings file, so any key left out of body is absent, not kept from the
    // sample.
    void Settings(const std::string& body) { WriteBytes(dir_ / "AP_Setting.ini", "[AP_SETTING]\r\n" + body); }

    // A fixed time makes the PC ID predictable: year, month and day, an underscore, then the
    // two-digit hour.
    StartupStatus Start() { return ReadStartupSettings(trace_, dir_.string(), At(2026, 3, 4, 9), state_); }

    fs::path dir_;
    fs::path previous_;
    CaptureTrace trace_;
    RecordingUi ui_;
    // State and record persist between calls in one test; loops reset state_ with {} before each
    // case.
    StationStartupState state_;
    SharedConfig config_;
};

TEST_F(StationStartupTest, SampleFolderSelectsAndLoadsTheNamedConfiguration) {
    ASSERT_EQ(Start(), StartupStatus::Ok);
    EXPECT_EQ(std::string(state_.paths.workingFolder), dir_.string());
    EXPECT_EQ(std::string(state_.paths.configFolder), (dir_ / "ConfigFile").string());
    EXPECT_EQ(state_.stationTitle, "QZ7150 QRT - Date: 2012/11/30 (v4628)");
    EXPECT_EQ(state_.productionInfo.pcId, "20260304_09");

    // The sample ConfigFile folder holds two files, and the selected index points at the name
    // given in the settings.
    ASSERT_EQ(RefreshConfigList(trace_, state_, config_), 2u);
    EXPECT_EQ(state_.configFiles[size_t(state_.selectedConfig)], "QZ7150_Normal.cfg");
    ASSERT_TRUE(LoadSelection(trace_, state_, config_));
    EXPECT_EQ(state_.selectedConfigPath, (dir_ / "ConfigFile" / "QZ7150_Normal.cfg").string());
    EXPECT_STREQ(config_.snapshot().llfFileName, "QZ7150_LLF_A.bin");
    // The firmware text is read from the code file named by the loaded configuration.
    EXPECT_EQ(state_.firmwareVersionText, " RAM Code: Date: 2012/11/30, Version: 257");
    EXPECT_TRUE(trace_.contains("\nCurrent Select Config File Name:\n" + state_.selectedConfigPath + "\n"));
}

TEST_F(StationStartupTest, UnknownConfigurationNameSelectsTheFirstAndWritesItBack) {
    // Both an unknown CONFIG_FILE_NAME and a missing one select index 0 and write that name back
    // to the settings.
    for (const char* settings : {"CONFIG_FILE_PATH=ConfigFile\r\nCONFIG_FILE_NAME=Gone.cfg\r\n",
                                 "CONFIG_FILE_PATH=ConfigFile\r\n"}) {
        SCOPED_TRACE(settings);
        Settings(settings);
        state_ = {};
        ASSERT_EQ(Start(), StartupStatus::Ok);
        RefreshConfigList(trace_, state_, config_);
        EXPECT_EQ(state_.selectedConfig, 0);
        EXPECT_STREQ(state_.paths.configFileName, "QZ7150_Normal.cfg");
        EXPECT_EQ(SettingValue(dir_ / "AP_Setting.ini", "CONFIG_FILE_NAME"), "QZ7150_Normal.cfg");
    }
}

TEST_F(StationStartupTest, MissingConfigurationFolderFallsBackAndAnEmptyListClearsTheRecord) {
    Settings("CONFIG_FILE_PATH=NoSuchFolder\r\nCONFIG_FILE_NAME=QZ7150_Normal.cfg\r\n");
    fs::remove_all(dir_ / "ConfigFile");
    ProductionConfig stale;
    stale.llfFileName[0] = 'x';
    // A non-empty record stands in front of the load, so the test can see that an empty list
    // clears it.
    config_.replace(stale);

    ASSERT_EQ(Start(), StartupStatus::Ok);
    // The unknown folder falls back to ConfigFile under the station folder, even though that
    // folder was removed and is not recreated.
    EXPECT_EQ(std::string(state_.paths.configFolder), (dir_ / "ConfigFile").string());
    EXPECT_FALSE(fs::exists(dir_ / "ConfigFile"));
    EXPECT_TRUE(trace_.contains("\nNo exist Conifig File Path:\nNoSuchFolder\n"));

    // No files: the record is cleared, the firmware box shows the missing text, and the settings
    // name is emptied.
    EXPECT_EQ(RefreshConfigList(trace_, state_, config_), 0u);
    EXPECT_EQ(config_.snapshot().llfFileName[0], '\0');
    EXPECT_EQ(state_.firmwareVersionText, kRamCodeMissingText);
    EXPECT_EQ(SettingValue(dir_ / "AP_Setting.ini", "CONFIG_FILE_NAME"), "");
    EXPECT_FALSE(LoadSelection(trace_, state_, config_));
    EXPECT_TRUE(trace_.contains("\nNo Config File Selected!!\n"));
}

TEST_F(StationStartupTest, FailedLoadKeepsTheRecordAndTheSettingsName) {
    ASSERT_EQ(Start(), StartupStatus::Ok);
    RefreshConfigList(trace_, state_, config_);
    ASSERT_TRUE(LoadSelection(trace_, state_, config_));
    const ProductionConfig before = config_.snapshot();
    // The selected file disappears between the listing and the load.
    state_.selectedConfig = 1;
    fs::remove(dir_ / "ConfigFile" / "QZ7150_SelfTest.cfg");
    EXPECT_FALSE(LoadSelection(trace_, state_, config_));
    // On a failed load the earlier record and the settings name are both kept.
    EXPECT_STREQ(config_.snapshot().llfFileName, before.llfFileName);
    EXPECT_EQ(SettingValue(dir_ / "AP_Setting.ini", "CONFIG_FILE_NAME"), "QZ7150_Normal.cfg");
}

TEST(StationStartupTexts, FirmwareBoxTitleAndPcId) {
    EXPECT_EQ(RamCodeText(0), " RAM Code: Not exist or Error!");
    EXPECT_EQ(RamCodeText(0x3B1E0102), " RAM Code: Date: 2013/11/30, Version: 258");
    // The text is built even when its fields fall outside calendar ranges; no check refuses them.
    EXPECT_EQ(RamCodeText(0xF0FF0000), " RAM Code: Date: 2025/00/255, Version: 0");

    StationSettings settings;
    ProductionConfig config;  // names no code file
    EXPECT_EQ(FirmwareBoxText(config, settings), kRamCodeMissingText);
    std::snprintf(config.llfFileName, sizeof config.llfFileName, "missing.bin");
    // A code file that does not exist gives the same missing text as no name at all.
    EXPECT_EQ(FirmwareBoxText(config, settings), kRamCodeMissingText);
    std::snprintf(settings.fwVersion, sizeof settings.fwVersion, "FW 9.9");
    // A firmware version in the settings replaces the text taken from the code file.
    EXPECT_EQ(FirmwareBoxText(config, settings), "FW 9.9");

    EXPECT_EQ(StationTitle(settings), "QZ7150 QRT - Date: 2012/11/30 (v4628)");
    std::snprintf(settings.apVersion, sizeof settings.apVersion, "Line 3 station");
    // A station version in the settings replaces the default title.
    EXPECT_EQ(StationTitle(settings), "Line 3 station");

    EXPECT_EQ(PcIdText(At(2012, 11, 30, 23)), "20121130_23");
}

TEST_F(StationStartupTest, StartCreatesTheRunFoldersUnderThePcId) {
    ASSERT_EQ(Start(), StartupStatus::Ok);
    ASSERT_TRUE(CreateRunFolders(state_));
    EXPECT_EQ(std::string(state_.paths.runFolder), (dir_ / "20260304_09").string());
    // One folder per port, PORT1 to PORT16, and none past that.
    for (int port = 1; port <= 16; ++port) EXPECT_TRUE(fs::is_directory(dir_ / "20260304_09" / ("PORT" + std::to_string(port))));
    EXPECT_FALSE(fs::exists(dir_ / "20260304_09" / "PORT17"));
    // A second Start in the same hour finds everything in place.
    EXPECT_TRUE(CreateRunFolders(state_));
}

TEST_F(StationStartupTest, BadStationFolderIsRefused) {
    // A missing path, a plain file and a path with a 300-character component are each refused as a
    // bad folder.
    EXPECT_EQ(ReadStartupSettings(trace_, (dir_ / "nope").string(), At(2026, 1, 1, 0), state_),
              StartupStatus::BadFolder);
    WriteBytes(dir_ / "plain.txt", "x");
    EXPECT_EQ(ReadStartupSettings(trace_, (dir_ / "plain.txt").string(), At(2026, 1, 1, 0), state_),
              StartupStatus::BadFolder);
    const std::string deep = dir_.string() + "/" + std::string(300, 'd');
    EXPECT_EQ(ReadStartupSettings(trace_, deep, At(2026, 1, 1, 0), state_), StartupStatus::BadFolder);
}

TEST_F(StationStartupTest, ProductionInformationFoldersFollowTheConfigurationKind) {
    const ProductionInfo order{"WO-1", "BOM7", "W12", ""};
    struct Case {
        const char* settings;
        const char* name;
        const char* typeFolder;
    } cases[] = {
        {"CONFIG_FILE_PATH=ConfigFile\r\nCONFIG_FILE_NAME=QZ7150_Normal.cfg\r\nUI_MODE=1\r\nBASE_PATH=Rep\r\n",
         "QZ7150_Normal.cfg", "MPBOM7"},
        {"CONFIG_FILE_PATH=ConfigFile\r\nCONFIG_FILE_NAME=QZ7150_SelfTest.cfg\r\nUI_MODE=1\r\n", "QZ7150_SelfTest.cfg",
         "RDTBOM7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.settings);
        // Each case starts from cleared state; the record in config_ is reloaded by LoadSelection.
        state_ = {};
        ASSERT_EQ(Start(), StartupStatus::Ok);
        RefreshConfigList(trace_, state_, config_);
        ASSERT_TRUE(LoadSelection(trace_, state_, config_));
        ASSERT_EQ(SetUpProductionInfo(ui_, trace_, order, state_, config_), StartupStatus::Ok);
        const fs::path base = dir_ / (state_.settings.basePath);
        EXPECT_EQ(state_.baseFolder, base.string());
        EXPECT_EQ(state_.orderFolder, (base / c.typeFolder / "WO-1").string());
        EXPECT_EQ(state_.logHistoryFolder, (base / c.typeFolder / "WO-1" / "log_history").string());
        EXPECT_TRUE(fs::is_directory(state_.logHistoryFolder));
        EXPECT_EQ(state_.productionInfo.pcId, "20260304_09");
        EXPECT_EQ(state_.productionInfo.bom, "BOM7");
    }
    // The second case has no BASE_PATH, and its folders go under "0" in the station folder.
    EXPECT_TRUE(fs::is_directory(dir_ / "0"));  // BASE_PATH missing: "0" in the station folder
    // Setting up both orders raised no message box.
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(StationStartupTest, LockedStationLoadsTheBomConfigurationWithoutWritingTheSettings) {
    fs::copy_file(dir_ / "ConfigFile" / "QZ7150_SelfTest.cfg", dir_ / "ConfigFile" / "B-77.cfg");
    // LOCK_FUN=1 makes the BOM pick the configuration file; B-77.cfg is a copy of the SelfTest
    // file, hence test mode 1 and the RDT prefix.
    Settings("CONFIG_FILE_PATH=ConfigFile\r\nCONFIG_FILE_NAME=QZ7150_Normal.cfg\r\nUI_MODE=1\r\nLOCK_FUN=1\r\n");
    ASSERT_EQ(Start(), StartupStatus::Ok);
    RefreshConfigList(trace_, state_, config_);
    ASSERT_TRUE(LoadSelection(trace_, state_, config_));
    ASSERT_EQ(SetUpProductionInfo(ui_, trace_, {"WO9", "B-77", "W01", ""}, state_, config_), StartupStatus::Ok);
    EXPECT_STREQ(state_.paths.configFileName, "B-77.cfg");
    EXPECT_EQ(config_.snapshot().testMode, 1u);
    EXPECT_TRUE(fs::is_directory(dir_ / "0" / "RDTB-77" / "WO9" / "log_history"));
    // The locked choice is not written back: the settings still name the Normal file.
    EXPECT_EQ(SettingValue(dir_ / "AP_Setting.ini", "CONFIG_FILE_NAME"), "QZ7150_Normal.cfg");

    // A BOM without a configuration file keeps the first of the list.
    state_ = {};
    ASSERT_EQ(Start(), StartupStatus::Ok);
    RefreshConfigList(trace_, state_, config_);
    ASSERT_TRUE(LoadSelection(trace_, state_, config_));
    // No file matches "NOPE", so the first of the list stays selected, and B-77.cfg sorts before
    // the QZ7150 files.
    ASSERT_EQ(SetUpProductionInfo(ui_, trace_, {"WO9", "NOPE", "W01", ""}, state_, config_), StartupStatus::Ok);
    EXPECT_STREQ(state_.paths.configFileName, "B-77.cfg");
}

TEST_F(StationStartupTest, BadOrderDataIsRefusedOrReportedAsAFolderFailure) {
    Settings("UI_MODE=1\r\n");
    ASSERT_EQ(Start(), StartupStatus::Ok);
    std::string error;
    EXPECT_FALSE(CheckProductionInfo({"", "B", "W", ""}, error));
    EXPECT_NE(error.find("work order"), std::string::npos);
    // A BOM of 21 characters is refused and one of 20 is accepted, so 20 is the limit.
    EXPECT_FALSE(CheckProductionInfo({"W", std::string(21, 'b'), "W", ""}, error));
    EXPECT_NE(error.find("BOM"), std::string::npos);
    EXPECT_TRUE(CheckProductionInfo({"W", std::string(20, 'b'), "W", ""}, error));
    // An empty third field is refused before any folder is made.
    EXPECT_EQ(SetUpProductionInfo(ui_, trace_, {"W", "B", "", ""}, state_, config_), StartupStatus::BadProductionInfo);

    // A work order that would leave the order folder is shown as a failed folder, not created.
    EXPECT_EQ(SetUpProductionInfo(ui_, trace_, {"../x", "B", "W", ""}, state_, config_), StartupStatus::Ok);
    ASSERT_FALSE(ui_.messages().empty());
    EXPECT_EQ(ui_.messages().back().caption, "Create Folder Failed!!!");
    EXPECT_FALSE(fs::exists(dir_ / "0" / "x"));
}

TEST_F(StationStartupTest, AsicSettingFixesTheDramFileOfTheRecord) {
    Settings("CONFIG_FILE_PATH=ConfigFile\r\nASIC=3\r\n");
    ASSERT_EQ(Start(), StartupStatus::Ok);
    // ASIC=3 names a DRAM file and puts it in the station folder, even before any configuration is
    // loaded.
    ApplyAsicDramFile(state_, config_);
    EXPECT_STREQ(config_.snapshot().dramIniFileName, "Dram_ESMT_M13S2561616A_8MB.ini");
    EXPECT_EQ(std::string(config_.snapshot().dramIniPath), dir_.string());
    RefreshConfigList(trace_, state_, config_);
    // Loading a configuration afterwards replaces that DRAM file with the one the configuration
    // names.
    ASSERT_TRUE(LoadSelection(trace_, state_, config_));
    EXPECT_STREQ(config_.snapshot().dramIniFileName, "Dram_ESMT_M13S2561616A_16MB.ini");
}

}  // namespace
}  // namespace nalor
