// Station start-up collects what the loaders tolerated: the settings file's, a configuration name
// that names no file, and the loaded configuration's.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>

#include "ConfigTestTemp.h"
#include "config/SharedConfig.h"
#include "platform/Trace.h"
#include "station/StationStartup.h"

namespace nalor {
namespace {

using testing::FreshSampleStation;
using testing::ReadBytes;
using testing::WriteBytes;

// Edits a file in place; std::regex::multiline makes ^ and $ match at each line, so a pattern can
// target one key line.
void Edit(const std::filesystem::path& file, const std::string& pattern, const std::string& replacement) {
    WriteBytes(file, std::regex_replace(ReadBytes(file), std::regex(pattern, std::regex::multiline), replacement));
}

TEST(StartupWarnings, AMissingConfigurationNameChoosesTheFirstAndSaysSo) {
    const auto station = FreshSampleStation();
    // Three faults are planted: a configuration name with no matching file, a misspelt settings
    // key, and a misspelt configuration key.
    Edit(station / "AP_Setting.ini", "^CONFIG_FILE_NAME=.*$", "CONFIG_FILE_NAME=QZ7150_Nightly.cfg\r");
    Edit(station / "AP_Setting.ini", "^USB_HUB=", "USB_HUBB=");
    Edit(station / "ConfigFile" / "QZ7150_Normal.cfg", "^INC_SERIAL=", "INC_SERAIL=");

    NullTrace trace;
    StationStartupState state;
    SharedConfig config;
    std::tm now{};
    ASSERT_EQ(ReadStartupSettings(trace, station.string(), now, state), StartupStatus::Ok);
    // The sample station's ConfigFile folder holds two configuration files.
    ASSERT_EQ(RefreshConfigList(trace, state, config), 2u);
    ASSERT_TRUE(LoadSelection(trace, state, config));
    // With the named file missing, the first listed file, QZ7150_Normal.cfg, is loaded.
    EXPECT_EQ(state.selectedConfigPath, (station / "ConfigFile" / "QZ7150_Normal.cfg").string());
    // Warnings come in load order: the settings file's, then the missing name, then the loaded
    // configuration's.
    ASSERT_EQ(state.warnings.size(), 3u);
    // rfind with position 0 is a prefix test; the text after the line number and key is not
    // pinned.
    EXPECT_EQ(state.warnings[0].rfind("AP_Setting.ini:8: unknown key USB_HUBB", 0), 0u) << state.warnings[0];
    EXPECT_EQ(state.warnings[1], "AP_Setting.ini: CONFIG_FILE_NAME 'QZ7150_Nightly.cfg' names no file in " +
                                     (station / "ConfigFile").string() + "; QZ7150_Normal.cfg (the first) is used instead");
    EXPECT_EQ(state.warnings[2].rfind("QZ7150_Normal.cfg:20: unknown key INC_SERAIL", 0), 0u) << state.warnings[2];

    // The name was written back, so the next start finds it; another load replaces the
    // configuration's warnings.
    StationStartupState again;
    // A fresh state reads the settings again; the missing-name warning is gone because the chosen
    // name was written back.
    ASSERT_EQ(ReadStartupSettings(trace, station.string(), now, again), StartupStatus::Ok);
    ASSERT_EQ(RefreshConfigList(trace, again, config), 2u);
    // Choosing the second file leaves only the settings file's warning, so the first
    // configuration's warning was not carried over.
    again.selectedConfig = 1;  // QZ7150_SelfTest.cfg
    ASSERT_TRUE(LoadSelection(trace, again, config));
    ASSERT_EQ(again.warnings.size(), 1u);
    EXPECT_EQ(again.warnings[0].rfind("AP_Setting.ini:8:", 0), 0u);
}

TEST(StartupWarnings, NoConfigurationNameGivenIsNoWarning) {
    const auto station = FreshSampleStation();
    // The whole line, newline included, is removed, so no name is given at all.
    Edit(station / "AP_Setting.ini", "^CONFIG_FILE_NAME=.*\\n", "");
    NullTrace trace;
    StationStartupState state;
    SharedConfig config;
    std::tm now{};
    ASSERT_EQ(ReadStartupSettings(trace, station.string(), now, state), StartupStatus::Ok);
    ASSERT_EQ(RefreshConfigList(trace, state, config), 2u);
    ASSERT_TRUE(LoadSelection(trace, state, config));
    // gtest evaluates the streamed message only on failure, so warnings[0] is read only when the
    // list is not empty.
    EXPECT_TRUE(state.warnings.empty()) << state.warnings[0];
}

}  // namespace
}  // namespace nalor
