// A station brought up through its session on a copy of the sample station folder, as nalor-cli
// run and the window do: start-up, simulated drives, Start, and what lands in the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "StationRig.h"
#include "config/ConfigTestTemp.h"
#include "platform/ProfileFile.h"
#include "station/StationSession.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;


// Brings a session up on a fresh copy of the sample station folder and drives it with a simulated
// USB tree and SCSI backend. Tree and backend belong to the fixture, so they outlive any SetUp
// call made inside a test.
class StationSessionTest : public ::testing::Test {
protected:
    // The root hub is added once per fixture; station port p is hub port p + 1.
    StationSessionTest() { EXPECT_TRUE(tree_.addRootHub(test::kRootHub, 16)); }

    void SetUp() override {
        // A test that loops over cases calls this again to get a new folder, but tree_ and
        // backend_ stay as they are.
        station_ = testing::FreshSampleStation();
    }

    // Sets key=value in the [LLF_CONF] section of the sample Normal configuration.
    void SetCodeFileKey(const std::string& key, const std::string& value) {
        const fs::path cfg = station_ / "ConfigFile" / "QZ7150_Normal.cfg";
        ProfileFile file;
        ASSERT_TRUE(ProfileFile::Load(cfg.string(), file));
        ASSERT_TRUE(file.setString("LLF_CONF", key, value));
        // Rewrites the whole configuration file from the edited profile text.
        testing::WriteBytes(cfg, file.text());
    }

    // Two simulated drives on ports 1 and 2, Start pressed, every run waited for.
    StationSnapshot RunTwoDrives(StationSession& session) {
        for (int port = 0; port < 2; ++port) {
            sim::SimProfile profile;
            std::string error;
            EXPECT_TRUE(sim::ParseSimProfile("rom-a", profile, error)) << error;
            // The backend takes the drive under its device path, and the tree lists that path on
            // hub port p + 1.
            backend_.plug(test::DevicePathOf(port), sim::MakeSimDrive(profile));
            EXPECT_TRUE(tree_.plug(test::kRootHub, port + 1, {test::DevicePathOf(port)}));
        }
        std::vector<std::string> notices;
        // begin returns an empty string when the station comes up.
        EXPECT_EQ(session.begin(tree_, backend_, notices), "");
        Station& station = session.station();
        // The first pass numbers the ports and the second finds the drives, so Start has attached
        // drives to act on.
        station.scanPass();
        station.scanPass();
        EXPECT_TRUE(session.pressStart());
        // Start marks the ports, and this pass starts their workers; waitForWorkers then blocks
        // until both runs end.
        station.scanPass();
        EXPECT_TRUE(station.waitForWorkers(std::chrono::seconds(60)));
        return session.snapshot();
    }

    fs::path station_;
    sim::SimUsbTree tree_;
    sim::SimScsiBackend backend_;
    FakeClock clock_;
    NullTrace trace_;
    RecordingUi ui_;
};

TEST_F(StationSessionTest, RunsOnTheStationFolderWithoutEnteringIt) {
    // The code file named by a relative LLF_PATH, and by the name alone next to the settings.
    const struct {
        const char* name;
        const char* llfPath;
    } cases[] = {{"relative LLF_PATH", "LLF"}, {"empty LLF_PATH", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetCodeFileKey("LLF_PATH", c.llfPath);
        SetCodeFileKey("LLF_FILENAME", "QZ7150_LLF_A.bin");
        // With LLF_PATH empty, the code file must sit in the station folder itself, next to the
        // settings.
        if (std::string(c.llfPath).empty()) fs::copy(station_ / "LLF" / "QZ7150_LLF_A.bin", station_);
        // The session must not change the process's current directory, which the check after the
        // run compares against.
        const fs::path before = fs::current_path();

        StationSession session(clock_, trace_, ui_);
        SessionOptions options;
        options.stationFolder = station_.string();
        options.startAtOnce = true;
        ASSERT_EQ(session.open(options), "");
        EXPECT_EQ(session.startup().firmwareVersionText.find("Not exist"), std::string::npos);
        const StationSnapshot after = RunTwoDrives(session);
        EXPECT_EQ(fs::current_path(), before);
        for (int port = 0; port < 2; ++port) {
            EXPECT_EQ(after.boxes[size_t(port)].state, PORT_PASS) << after.boxes[size_t(port)].status;
            EXPECT_FALSE(after.results[size_t(port)].logFile.empty());
            // rfind(prefix, 0) == 0 means the log path starts with the station folder, so logs
            // land inside it.
            EXPECT_EQ(after.results[size_t(port)].logFile.rfind(station_.string(), 0), 0u)
                << after.results[size_t(port)].logFile;
        }
        EXPECT_EQ(after.yield.pass, 2);
        EXPECT_TRUE(session.stop(std::chrono::seconds(20)));
        // Tree and backend persist across cases, so the drives are removed before the next case
        // plugs the same ports again.
        tree_.unplug(test::kRootHub, 1);
        tree_.unplug(test::kRootHub, 2);
        backend_.unplug(test::DevicePathOf(0));
        backend_.unplug(test::DevicePathOf(1));
    }
}

TEST_F(StationSessionTest, StartUpRefusalsNameWhatToFix) {
    StationSession missing(clock_, trace_, ui_);
    SessionOptions options;
    options.stationFolder = (station_ / "none").string();
    EXPECT_NE(missing.open(options).find("is not a folder"), std::string::npos);

    options.stationFolder = station_.string();
    StationSession first(clock_, trace_, ui_);
    // The first session stays open while the second tries the same folder, so the second is
    // refused.
    ASSERT_EQ(first.open(options), "");
    StationSession second(clock_, trace_, ui_);
    EXPECT_NE(second.open(options).find("another station runs"), std::string::npos);
}

TEST_F(StationSessionTest, SelectingAConfigurationLoadsItUnlessAPortIsInTest) {
    StationSession session(clock_, trace_, ui_);
    SessionOptions options;
    options.stationFolder = station_.string();
    ASSERT_EQ(session.open(options), "");
    // A successful selection is written back to AP_Setting.ini as CONFIG_FILE_NAME.
    ASSERT_EQ(session.selectConfiguration("QZ7150_SelfTest.cfg"), "");
    EXPECT_NE(std::string(session.config().ownPath).find("QZ7150_SelfTest.cfg"), std::string::npos);
    // An unknown name is refused and leaves the earlier selection in the settings, which the check
    // below confirms.
    EXPECT_NE(session.selectConfiguration("QZ7150_None.cfg").find("no configuration"), std::string::npos);
    ProfileFile settings;
    ASSERT_TRUE(ProfileFile::Load((station_ / "AP_Setting.ini").string(), settings));
    EXPECT_EQ(settings.getString("AP_SETTING", "CONFIG_FILE_NAME", ""), "QZ7150_SelfTest.cfg");
}

}  // namespace
}  // namespace nalor

namespace nalor {
namespace {

TEST(StationSessionBrowse, AnotherConfigurationFolderIsTakenOnlyWhenItHoldsAConfiguration) {
    namespace fs = std::filesystem;
    const fs::path station = testing::FreshSampleStation();
    fs::create_directories(station / "Empty");
    fs::create_directories(station / "Other");
    fs::copy(station / "ConfigFile" / "QZ7150_SelfTest.cfg", station / "Other" / "Line2.cfg");
    FakeClock clock;
    NullTrace trace;
    RecordingUi ui;
    StationSession session(clock, trace, ui);
    SessionOptions options;
    options.stationFolder = station.string();
    ASSERT_EQ(session.open(options), "");
    const std::string before = session.startup().selectedConfigPath;

    // An empty folder and a folder that does not exist are both refused, and the selected path
    // stays as it was.
    for (const char* refused : {"Empty", "Missing"}) {
        EXPECT_NE(session.changeConfigFolder(refused), "") << refused;
        EXPECT_EQ(session.startup().selectedConfigPath, before) << "nothing changes";
    }
    // A folder holding a .cfg file is taken: the list becomes just that file, and both the folder
    // and the name are written to the settings.
    EXPECT_EQ(session.changeConfigFolder("Other"), "");
    EXPECT_EQ(session.startup().selectedConfigPath, (station / "Other" / "Line2.cfg").string());
    EXPECT_EQ(session.startup().configFiles, std::vector<std::string>{"Line2.cfg"});
    const std::string settings = testing::ReadBytes(station / "AP_Setting.ini");
    EXPECT_NE(settings.find("CONFIG_FILE_PATH=" + (station / "Other").string()), std::string::npos) << settings;
    EXPECT_NE(settings.find("CONFIG_FILE_NAME=Line2.cfg"), std::string::npos) << settings;
}

}  // namespace
}  // namespace nalor
