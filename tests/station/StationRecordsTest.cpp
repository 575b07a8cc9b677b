// A station keeps a record of every drive it formats, under that drive's own serial: it does
// not start drives whose record it could not keep, it fails a drive whose log is lost, and the
// serial of an earlier drive on a port never reaches the next drive's log or result file.
// Whole runs through the session on simulated drives, on copies of the sample station folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "StationRig.h"
#include "config/ConfigTestTemp.h"
#include "platform/ProfileFile.h"
#include "station/StationCore.h"
#include "station/StationSession.h"
#include "transport/ResultCodes.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr auto kRunLimit = std::chrono::seconds(60);
constexpr const char* kFirstSerial = "NS2612000001";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class StationRecordsTest : public ::testing::Test {
protected:
    StationRecordsTest() { EXPECT_TRUE(tree_.addRootHub(test::kRootHub, 16)); }

    void SetUp() override {
        station_ = testing::FreshSampleStation();
        Set(station_ / "AP_Setting.ini", "AP_SETTING", "BASE_PATH", "Orders");
    }

    static void Set(const fs::path& file, const char* section, const char* key, const std::string& value) {
        ProfileFile ini;
        ASSERT_TRUE(ProfileFile::Load(file.string(), ini));
        ASSERT_TRUE(ini.setString(section, key, value));
        WriteBytes(file, ini.text());
    }
    fs::path configFile() const { return station_ / "ConfigFile" / "QZ7150_Normal.cfg"; }
    // The base serial the configuration file holds: the next drive's.
    std::string baseSerial() const {
        ProfileFile ini;
        EXPECT_TRUE(ProfileFile::Load(configFile().string(), ini));
        return ini.getString("ATA", "SERIAL", "");
    }
    fs::path orderFolder() const { return station_ / "Orders" / "MPBOM7" / "WO-7"; }

    std::string open(StationSession& session, bool uiMode, bool startAtOnce) {
        Set(station_ / "AP_Setting.ini", "AP_SETTING", "UI_MODE", uiMode ? "1" : "0");
        SessionOptions options;
        options.stationFolder = station_.string();
        options.startAtOnce = startAtOnce;
        options.orderGiven = uiMode;
        if (uiMode) options.order = {"WO-7", "BOM7", "2612", ""};
        std::string failed = session.open(options);
        if (!failed.empty()) return failed;
        std::vector<std::string> notices;
        return session.begin(tree_, backend_, notices);
    }

    std::shared_ptr<sim::SimDrive> plug(int port, const std::string& profile) {
        sim::SimProfile parsed;
        std::string error;
        EXPECT_TRUE(sim::ParseSimProfile(profile, parsed, error)) << error;
        auto drive = sim::MakeSimDrive(parsed);
        backend_.plug(test::DevicePathOf(port), drive);
        EXPECT_TRUE(tree_.plug(test::kRootHub, port + 1, {test::DevicePathOf(port)}));
        return drive;
    }
    void unplug(int port) {
        tree_.unplug(test::kRootHub, port + 1);
        backend_.unplug(test::DevicePathOf(port));
    }

    // The scan finds the drives (the first pass numbers the ports).
    static void attach(StationSession& session) {
        session.station().scanPass();
        session.station().scanPass();
    }
    // The workers a pass starts, run to their end.
    static void runPass(StationSession& session) {
        session.station().scanPass();
        ASSERT_TRUE(session.station().waitForWorkers(kRunLimit));
    }
    size_t messages(const std::string& text) const {
        size_t n = 0;
        for (const auto& m : ui_.messages()) n += m.text.find(text) != std::string::npos;
        return n;
    }

    fs::path station_;
    sim::SimUsbTree tree_;
    sim::SimScsiBackend backend_;
    FakeClock clock_;
    NullTrace trace_;
    RecordingUi ui_;
};

TEST_F(StationRecordsTest, AnEarlierDrivesSerialNeverReachesTheNextDrivesRecords) {
    // A station that keeps running: a drive passes on port 1 and leaves; the next drive on the
    // port fails its DRAM test, before any serial is taken (or, with ASK_SERIAL, with no serial
    // entered for it).
    struct Case {
        const char* name;
        bool uiMode;
        bool askSerial;
        const char* firstSerial;
    };
    const Case cases[] = {
        {"port logs", false, false, kFirstSerial},
        {"result files", true, false, kFirstSerial},
        {"typed serial, none typed for the next drive", true, true, "TYPED-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.askSerial) {
            Set(configFile(), "ATA", "ASK_SERIAL", "0x1");
            ui_.queueText(std::string(c.firstSerial));  // the second drive's prompt gets no answer
        }
        StationSession session(clock_, trace_, ui_);
        ASSERT_EQ(open(session, c.uiMode, true), "");

        plug(0, "rom-a");
        attach(session);
        ASSERT_TRUE(session.pressStart());
        runPass(session);
        const PortRunRecord first = session.station().result(0);
        ASSERT_EQ(first.outcome, PortOutcome::Passed) << first.statusText;
        EXPECT_EQ(first.serial, c.firstSerial);
        const std::string firstLog = ReadBytes(first.logFile);
        // The log names the drive's serial in its header and, after its last line, the serial it took.
        EXPECT_TRUE(EndsWith(firstLog, std::string("**********************************\r\r\nSerial Number: ") +
                                           c.firstSerial))
            << firstLog.substr(firstLog.size() > 200 ? firstLog.size() - 200 : 0);
        if (c.uiMode) {
            EXPECT_EQ(fs::path(first.logFile).filename(), std::string(c.firstSerial) + ".txt");
        }

        unplug(0);
        session.station().scanPass();
        plug(0, "rom-a,dram-check=fail");
        attach(session);
        ASSERT_TRUE(session.pressStart());
        runPass(session);
        const PortRunRecord next = session.station().result(0);
        if (c.askSerial) {
            // Nobody typed a serial for it: it is not formatted rather than left without one.
            EXPECT_EQ(next.outcome, PortOutcome::NotRun);
            EXPECT_EQ(next.serial, "");
            EXPECT_EQ(baseSerial(), kFirstSerial);
            EXPECT_TRUE(session.stop(kRunLimit));
            unplug(0);
            continue;
        }
        ASSERT_EQ(next.outcome, PortOutcome::Failed);
        EXPECT_EQ(next.errorCode, kErrDramTest);
        EXPECT_EQ(next.serial, "");
        ASSERT_FALSE(next.logFile.empty());
        const std::string nextLog = ReadBytes(next.logFile);
        EXPECT_EQ(nextLog.find(c.firstSerial), std::string::npos) << nextLog;
        EXPECT_NE(nextLog.find("\r\r\nSerial Number: \r\r\nWindows Version: "), std::string::npos) << nextLog;
        EXPECT_TRUE(EndsWith(nextLog, "\r\r\n**********************************")) << "no serial taken";
        EXPECT_EQ(fs::path(next.logFile).parent_path(), fs::path(first.logFile).parent_path());
        if (c.uiMode) {
            EXPECT_EQ(fs::path(next.logFile).filename(), "(no-serial)(fail).txt");
            const std::string errors = ReadBytes(orderFolder() / "Error_ICT.txt");
            EXPECT_NE(errors.find("Tester:01  SN: = 0x0F"), std::string::npos) << errors;
            EXPECT_EQ(errors.find(c.firstSerial), std::string::npos) << errors;
        }
        // One serial was taken, by the first drive.
        EXPECT_EQ(baseSerial(), c.askSerial ? kFirstSerial : "NS2612000002");
        EXPECT_TRUE(session.stop(kRunLimit));
        unplug(0);
    }
}

TEST_F(StationRecordsTest, StartIsRefusedWhileTheLogFolderIsBlockedAndNoDriveStarts) {
    StationSession session(clock_, trace_, ui_);
    ASSERT_EQ(open(session, false, false), "");
    const std::vector<std::shared_ptr<sim::SimDrive>> drives = {plug(0, "rom-a"), plug(1, "rom-a")};
    attach(session);

    // A file where the PC ID folder must be.
    const fs::path pcFolder = station_ / session.startup().productionInfo.pcId;
    WriteBytes(pcFolder, "not a folder");
    std::string refused;
    EXPECT_FALSE(session.pressStart({}, &refused));
    EXPECT_EQ(refused, "the station cannot keep its records: '" + pcFolder.string() + "' is a file, not a folder");
    runPass(session);
    for (int port = 0; port < 2; ++port) {
        EXPECT_EQ(session.station().box(port).state, PORT_ATTACHED) << port;
        EXPECT_EQ(session.station().result(port).endedWorkers, 0u) << port;
        EXPECT_EQ(drives[size_t(port)]->counters().perCdbOpcode[0x2A], 0u) << "nothing written to the drive";
    }
    EXPECT_EQ(baseSerial(), kFirstSerial);

    // Once the folder can be made, the same drives start.
    fs::remove(pcFolder);
    EXPECT_TRUE(session.pressStart({}, &refused));
    EXPECT_EQ(refused, "");
    runPass(session);
    for (int port = 0; port < 2; ++port) EXPECT_EQ(session.station().result(port).outcome, PortOutcome::Passed);
    EXPECT_EQ(baseSerial(), "NS2612000003");
}

TEST_F(StationRecordsTest, StartsThatBypassStartDoNotFormatADriveWhoseRecordIsLost) {
    // Auto LLF starts drives on every pass, without Start and its check. With the PC ID folder
    // blocked, the drive fails at once, before it takes a serial or is written to.
    StationSession session(clock_, trace_, ui_);
    ASSERT_EQ(open(session, false, false), "");
    const fs::path pcFolder = station_ / session.startup().productionInfo.pcId;
    WriteBytes(pcFolder, "not a folder");
    auto drive = plug(2, "rom-a");
    session.station().scanPass();
    session.station().setAutoLlf(true);
    runPass(session);

    const PortRunRecord r = session.station().result(2);
    EXPECT_EQ(r.outcome, PortOutcome::Failed);
    EXPECT_EQ(r.errorCode, kErrSerialSave);
    EXPECT_EQ(r.statusText, "Err Code = 0x32");
    EXPECT_EQ(r.serial, "");
    EXPECT_EQ(r.logFile, "");
    EXPECT_EQ(messages("Port 3: not formatted, its record cannot be kept: the folder '" + pcFolder.string() +
                       "/PORT3' cannot be made: '" + pcFolder.string() + "' is a file, not a folder"),
              1u);
    EXPECT_EQ(drive->counters().perCdbOpcode[0x2A], 0u);
    EXPECT_EQ(drive->counters().perCdbOpcode[0x28], 0u);
    EXPECT_EQ(baseSerial(), kFirstSerial);
    EXPECT_EQ(session.snapshot().yield.fail, 1);
}

TEST_F(StationRecordsTest, ADriveWhoseLogIsLostAfterItsRunFailsWith0x32) {
    // The log's folder is taken away while the drive is formatted: the drive's format passes,
    // but without its record it does not.
    for (const bool uiMode : {false, true}) {
        SCOPED_TRACE(uiMode ? "result files" : "port logs");
        SetUp();
        StationSession session(clock_, trace_, ui_);
        ASSERT_EQ(open(session, uiMode, true), "");
        const fs::path logFolder = uiMode ? orderFolder() / "log_history"
                                          : station_ / session.startup().productionInfo.pcId / "PORT1";
        session.station().setLlfRunner(
            [&logFolder, format = DefaultLlfRunner()](LlfEnv& env, PortSlot& slot, const ProductionConfig& config,
                                                      std::string& runLog) {
                format(env, slot, config, runLog);
                fs::remove_all(logFolder);
                WriteBytes(logFolder, "not a folder");
            });
        plug(0, "rom-a");
        attach(session);
        const size_t lostBefore = messages("open log file failed !!!");
        ASSERT_TRUE(session.pressStart());
        runPass(session);

        const PortRunRecord r = session.station().result(0);
        EXPECT_EQ(r.outcome, PortOutcome::Failed);
        EXPECT_EQ(r.errorCode, kErrSerialSave);
        EXPECT_EQ(r.statusText, "Err Code = 0x32");
        EXPECT_EQ(r.resultLabel, "0x32\nError");
        EXPECT_EQ(r.serial, kFirstSerial) << "the drive took its serial";
        EXPECT_EQ(r.logFile, "");
        EXPECT_EQ(messages("open log file failed !!!"), lostBefore + 1);
        EXPECT_EQ(session.snapshot().yield.pass, 0);
        EXPECT_EQ(session.snapshot().yield.fail, 1);
        if (uiMode) {
            const std::string summary = ReadBytes(orderFolder() / "Summary_WO-7.txt");
            EXPECT_NE(summary.find("Pass=0"), std::string::npos) << summary;
            EXPECT_NE(summary.find("Err_0x32=1"), std::string::npos) << summary;
            const std::string errors = ReadBytes(orderFolder() / "Error_ICT.txt");
            EXPECT_EQ(Count(errors, std::string("SN:") + kFirstSerial + " = 0x32"), 1u) << errors;
        }
        EXPECT_TRUE(session.stop(kRunLimit));
        unplug(0);
    }
}

}  // namespace
}  // namespace nalor
