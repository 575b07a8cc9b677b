// nalor-cli run, run as the built program on copies of the sample station folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "platform/InstanceLock.h"
#include "platform/ProfileFile.h"
#include "support/ChildProgram.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// Each test in this file skips itself when the program is not at this path.
const fs::path kCli = fs::path(NALOR_BINARY_DIR) / "nalor-cli";

using CliRun = testing::ChildRun;

// nalor-cli with args, in scratch, its output in files there.
class RunningCli : public testing::ChildProgram {
public:
    // The program starts as soon as this object is built; output goes to files named "cli" in
    // scratch, so each run replaces the previous run's files.
    RunningCli(const std::vector<std::string>& args, const fs::path& scratch)
        : ChildProgram(WithProgram(args), scratch, scratch / "cli") {}

private:
    static std::vector<std::string> WithProgram(const std::vector<std::string>& args) {
        std::vector<std::string> all = {kCli.string()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
};

// The first drive of station port N in the --json document, "" when it has none.
std::string PortJson(const std::string& doc, int port) {
    // Searches the exact compact serialisation, whose next key closes the match: the key for port
    // 1 cannot match ",\"port\":10," or any port from 10 to 16. The search then steps back to the
    // start of the drive object that holds it.
    const size_t key = doc.find(",\"port\":" + std::to_string(port) + ",\"usbPath\"");
    if (key == std::string::npos) return "";
    const size_t at = doc.rfind("{\"sequence\":", key);
    // The object ends where the next drive begins or, for the last drive, where the drives array
    // closes before "yield".
    size_t end = doc.find("{\"sequence\":", key);
    if (end == std::string::npos) end = doc.find("],\"yield\"", key);
    return doc.substr(at, end - at);
}

// The run log a port's JSON object names.
std::string PortLog(const std::string& portJson) {
    // Reads the file whose path follows the logFile key up to the next quote; "" when the object
    // names no log.
    const std::string key = "\"logFile\":\"";
    const size_t at = portJson.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return ReadBytes(portJson.substr(from, portJson.find('"', from) - from));
}

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kCli)) GTEST_SKIP() << "nalor-cli is not built";
        // The sample station's own files only: runs elsewhere may have left log folders in it.
        station_ = testing::FreshSampleStation();
        scratch_ = station_.parent_path();
    }

    // Blocks until the program exits or the time limit runs out.
    CliRun Run(std::vector<std::string> args, std::chrono::seconds limit = std::chrono::seconds(120)) {
        return RunningCli(args, scratch_).wait(limit);
    }
    std::vector<std::string> Station(std::vector<std::string> more) {
        std::vector<std::string> args = {"run", "--station", station_.string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Rewrites AP_Setting.ini with one key of its AP_SETTING section changed, so a test can change
    // a single setting.
    void SetSetting(const char* key, const std::string& value) {
        ProfileFile ini;
        ProfileFile::Load((station_ / "AP_Setting.ini").string(), ini);
        ini.setString("AP_SETTING", key, value);
        WriteBytes(station_ / "AP_Setting.ini", ini.text());
    }

    fs::path scratch_;
    fs::path station_;
};

TEST_F(RunCommand, HelpNamesEveryOptionAndBadArgumentsExitWithTwo) {
    CliRun help = Run({"run", "--help"});
    EXPECT_EQ(help.status, 0);
    // "--sim " has a trailing space so that it cannot be matched by --sim-profile or
    // --sim-latency-us.
    for (const char* option : {"--station", "--sim ", "--sim-profile", "--sim-profile PORT=P", "--sim-latency-us",
                               "--real", "--once", "--start", "--json", "--port-mode", "--work-order", "--bom",
                               "--weekly-code"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    // None of these give --station, so each must be turned away while the arguments are parsed,
    // and every message starts with "run: ".
    const std::vector<std::vector<std::string>> bad = {
        {"run"},
        {"run", "--sim", "0"},
        {"run", "--sim", "17"},
        {"run", "--sim", "2x"},
        {"run", "--sim", "1", "--real"},
        {"run", "--real", "--sim-profile", "rom-a"},
        {"run", "--sim", "1", "--port-mode", "3"},
        {"run", "--sim", "1", "--sim", "2"},
        {"run", "--sim", "1", "--work-order", "W1"},
        {"run", "--sim", "1", "--bogus"},
        {"run", "--sim", "1", "--station"},
    };
    for (const auto& args : bad) {
        CliRun r = Run(args);
        // The last argument names the failing case in the output.
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("run: "), std::string::npos) << args.back();
    }
}

TEST_F(RunCommand, BadPerPortSimProfilesAreUsageErrorsNamingThem) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--sim-profile", "0=rom-a"}, "'0=rom-a': the port must be a station port from 1 to 16, not '0'"},
        {{"--sim-profile", "17=rom-a"}, "not '17'"},
        {{"--sim-profile", "x=rom-a,seed=2"}, "not 'x'"},
        {{"--sim-profile", "3=rom-a"}, "--sim-profile names port 3, but --sim 2 simulates ports 1 to 2 only"},
        {{"--sim-profile", "2="}, "--sim-profile '2=' needs a profile"},
        {{"--sim-profile", "2=rom-z"}, "--sim-profile '2=rom-z': simulator profile must start with rom-a or rom-b"},
        {{"--sim-profile", "1=rom-a,check-at=0"}, "'1=rom-a,check-at=0': simulator profile: check-at counts from 1"},
        {{"--sim-profile", "rom-a,check-sense=3/11"}, "'rom-a,check-sense=3/11': simulator profile: check-sense"},
        {{"--sim-profile", "1=rom-a", "--sim-profile", "1=rom-b"}, "--sim-profile gives port 1 twice"},
        {{"--sim-profile", "rom-a", "--sim-profile", "rom-b"}, "--sim-profile without a port given twice"},
    };
    // Each bad profile is added to an otherwise valid two-port, once run, and the message must
    // begin with the --sim-profile prefix.
    for (const auto& [more, message] : cases) {
        std::vector<std::string> args = Station({"--sim", "2", "--once"});
        args.insert(args.end(), more.begin(), more.end());
        CliRun r = Run(args);
        EXPECT_EQ(r.status, 2) << more.back();
        EXPECT_EQ(r.err.rfind("nalor-cli run: --sim-profile ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    // No run folder holds a PORT1 folder, so nothing of a run was laid out in the station.
    for (const auto& entry : fs::directory_iterator(station_))
        EXPECT_FALSE(fs::is_directory(entry.path() / "PORT1")) << "refused before the station starts";
}

TEST_F(RunCommand, PerPortProfileLandsOnThatStationPortInBothPortModes) {
    // Port 10 sits on the second hub in port mode 2. Every other port takes the default.
    for (const char* mode : {"1", "2"}) {
        CliRun r = Run(Station({"--sim", "10", "--port-mode", mode, "--once", "--json", "--sim-profile",
                                "10=rom-a,dram-check=fail", "--sim-profile", "rom-a,seed=40", "--sim-profile",
                                "3=rom-a,ddr-init=fail"}));
        // Status 1: ports 3 and 10 fail on purpose.
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        // The chosen port mode is echoed in the document, so each loop pass shows which mode it
        // ran.
        EXPECT_NE(r.out.find(std::string("\"portMode\":") + mode), std::string::npos);
        for (int port = 1; port <= 10; ++port) {
            const std::string json = PortJson(r.out, port);
            const char* wanted = port == 10  ? "\"resultCode\":15,"   // 0x0F, the DRAM test
                                 : port == 3 ? "\"resultCode\":14,"   // 0x0E, DDR initialisation
                                             : "\"resultCode\":0,";
            EXPECT_NE(json.find(wanted), std::string::npos) << "mode " << mode << " port " << port << ": " << json;
        }
        // 8 passes out of 10 drives is 80.00 %.
        EXPECT_NE(r.out.find("\"line\":\"Pass: 8 Fail: 2 Yield: 80.00 % Count: 10\""), std::string::npos) << r.out;
    }
}

TEST_F(RunCommand, OneDriveDisappearsMidRunWhileFifteenRunOn) {
    // A format takes some 40000 transfers; port 5's drive is gone after half of them.
    CliRun r = Run(Station({"--sim", "16", "--sim-profile", "5=rom-a,disappear-after=20000", "--start", "--once",
                            "--json"}));
    // One failed drive is enough to make the exit status 1.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string pulled = PortJson(r.out, 5);
    EXPECT_NE(pulled.find("\"outcome\":\"fail\",\"verdict\":\"error\""), std::string::npos) << pulled;
    EXPECT_NE(pulled.find("\"name\":\"ENODEV\""), std::string::npos) << "a lost drive is no bad drive: " << pulled;
    const size_t code = pulled.find("\"resultCode\":");
    ASSERT_NE(code, std::string::npos) << pulled;
    // 13 is the length of "\"resultCode\":", so atoi reads the number that follows it.
    const int resultCode = std::atoi(pulled.c_str() + code + 13);
    EXPECT_GT(resultCode, 0) << pulled;
    // Its log ends with the same code.
    char codeLine[32];
    // Two upper-case hex digits, as in the log: 12 becomes "Error Code:0x0C".
    std::snprintf(codeLine, sizeof codeLine, "Error Code:0x%02X", resultCode);
    const std::string log = PortLog(pulled);
    EXPECT_NE(log.find(">>>LLF Fail !!!!"), std::string::npos) << log;
    EXPECT_NE(log.find(codeLine), std::string::npos) << codeLine << "\n" << log;
    for (int port = 1; port <= 16; ++port) {
        if (port == 5) continue;
        const std::string json = PortJson(r.out, port);
        EXPECT_NE(json.find("\"outcome\":\"pass\",\"verdict\":\"pass\",\"resultCode\":0,"), std::string::npos)
            << port << ": " << json;
        // Every drive that passed also left a log.
        EXPECT_FALSE(PortLog(json).empty()) << port;
    }
    // 15 passes out of 16 is 93.75 %.
    EXPECT_NE(r.out.find("\"yield\":{\"pass\":15,\"fail\":1,\"yield\":93.75,\"count\":16,"), std::string::npos)
        << r.out;
}

TEST_F(RunCommand, CheckConditionAtATransferIsTracedAndFailsTheStepThatReadsTheData) {
    // Transfer 158 of a ROM A drive is a data-phase read of the code the station has just
    // loaded. The transfer completes (CHECK CONDITION is no transport error), so the station
    // compares what it did not get and fails the code load.
    CliRun r = Run(Station({"--sim", "1", "--sim-profile", "1=rom-a,check-at=158", "--trace", "--once", "--json"}));
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string sense = "status 0x02, sense key 0x3, ASC 0x11, ASCQ 0x00";
    const size_t traced = r.err.find(sense);
    EXPECT_NE(traced, std::string::npos) << r.err.substr(0, 4000);
    // The search starts again after the first hit, so a second traced CHECK CONDITION would fail
    // the test.
    EXPECT_EQ(r.err.find(sense, traced + 1), std::string::npos) << "only that transfer";
    EXPECT_NE(r.err.find("[SCSI] LBA 0x1B48 op 0x28: " + sense), std::string::npos);
    const std::string json = PortJson(r.out, 1);
    EXPECT_NE(json.find("\"outcome\":\"fail\",\"verdict\":\"fail\",\"resultCode\":12,\"result\":\"0x0C Error\""),
              std::string::npos)
        << json;
    // The SCSI sense is kept, with no OS error, as what caused the failure.
    EXPECT_NE(json.find("\"osError\":null,\"sense\":{\"key\":3,\"asc\":17,\"ascq\":0},\"location\":null"),
              std::string::npos)
        << "the sense that led to it: " << json;
    EXPECT_NE(r.err.find("[OS Error Code]: 0\n"), std::string::npos) << "no OS error behind the failure";
    EXPECT_NE(r.err.find("PORT_FAIL"), std::string::npos);
    EXPECT_NE(r.err.find("Err Code = 0x0C"), std::string::npos);
    const std::string log = PortLog(json);
    EXPECT_NE(log.find("Load Bank3 FW Code to PRAM..."), std::string::npos) << log;
    EXPECT_NE(log.find(" ### Err Code: 0x0C, [Doing LLF] ==>  Load Babk3 To SRAM Failed!!"), std::string::npos) << log;
}

TEST_F(RunCommand, StationsThatCannotStartExitWithTwo) {
    // A station folder that does not exist.
    EXPECT_EQ(Run({"run", "--station", (scratch_ / "missing").string(), "--sim", "1", "--once"}).status, 2);

    CliRun profile = Run(Station({"--sim", "1", "--sim-profile", "rom-z", "--once"}));
    EXPECT_EQ(profile.status, 2);

    // Production-information mode needs the order data, and the order data needs that mode.
    EXPECT_EQ(Run(Station({"--sim", "1", "--once", "--work-order", "W", "--bom", "B", "--weekly-code", "C"})).status, 2);
    SetSetting("UI_MODE", "1");
    CliRun noOrder = Run(Station({"--sim", "1", "--once"}));
    EXPECT_EQ(noOrder.status, 2);
    EXPECT_NE(noOrder.err.find("--work-order"), std::string::npos);
    // A 21-character work order is over the length the station accepts.
    CliRun longOrder = Run(Station({"--sim", "1", "--once", "--work-order", std::string(21, 'w'), "--bom", "B",
                                    "--weekly-code", "C"}));
    EXPECT_EQ(longOrder.status, 2);
    // Turned back off so the checks below fail only for their own reason.
    SetSetting("UI_MODE", "0");

    // USB_HUB fixes the port mode.
    SetSetting("USB_HUB", "1");
    // With USB_HUB set, --port-mode is refused.
    EXPECT_EQ(Run(Station({"--sim", "1", "--once", "--port-mode", "1"})).status, 2);
    SetSetting("USB_HUB", "0");

    // With the configuration folder gone, the station has no configuration file to load.
    fs::remove_all(station_ / "ConfigFile");
    CliRun empty = Run(Station({"--sim", "1", "--once"}));
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("no configuration file"), std::string::npos);
}

TEST_F(RunCommand, SecondStationOnTheFolderIsRefused) {
    InstanceLock first;
    // This process holds the folder's lock while the program tries to start a second station
    // there.
    ASSERT_EQ(first.Acquire(station_.string()), InstanceLockResult::Acquired);
    CliRun second = Run(Station({"--sim", "1", "--once"}));
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("You had run Nalor.exe ! / This Program will be closed."), std::string::npos);
    // The refusal comes before the station writes its temporary copy of the configuration.
    EXPECT_FALSE(fs::exists(station_ / "ConfigFile" / "QZ7150_Normal.cfg.tmp"));
}

TEST_F(RunCommand, OnceFormatsEveryDriveAndPrintsTheTableAndYield) {
    CliRun r = Run(Station({"--sim", "3", "--once"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Port  Serial"), std::string::npos);
    for (const char* serial : {"NS2612000001", "NS2612000002", "NS2612000003"})
        EXPECT_NE(r.out.find(serial), std::string::npos) << serial;
    EXPECT_NE(r.out.find("0x00 Pass"), std::string::npos);
    EXPECT_NE(r.out.find("Pass: 3 Fail: 0 Yield: 100.00 % Count: 3"), std::string::npos) << r.out;

    // The run folders of the PC ID, a log in each used port's folder, and the next serial saved.
    int logs = 0;
    // Run folders are found as station subfolders that hold a PORT16 folder; only ports 1 to 3
    // were used.
    for (const auto& pcId : fs::directory_iterator(station_)) {
        if (!fs::is_directory(pcId.path() / "PORT16")) continue;
        for (int port = 1; port <= 3; ++port)
            for (const auto& f : fs::directory_iterator(pcId.path() / ("PORT" + std::to_string(port)))) logs += f.path().extension() == ".log";
    }
    EXPECT_EQ(logs, 3);
    // Three drives used serials 1 to 3, so the next one is saved as 4.
    EXPECT_NE(ReadBytes(station_ / "ConfigFile" / "QZ7150_Normal.cfg").find("SERIAL=NS2612000004"), std::string::npos);
}

TEST_F(RunCommand, JsonReportsEscapeTheTextsAndAFailedDriveExitsWithOne) {
    // A quote, a backslash, a control byte and a byte that is no UTF-8 in the serial must come
    // out escaped in the document.
    std::string cfg = ReadBytes(station_ / "ConfigFile" / "QZ7150_Normal.cfg");
    const size_t at = cfg.find("SERIAL=NS2612000001");
    ASSERT_NE(at, std::string::npos);
    // 19 is the length of "SERIAL=NS2612000001"; the new serial holds a quote, a 0xFF byte, a 0x01
    // byte and a backslash.
    cfg.replace(at, 19, "SERIAL=NS\"\xFF\x01Q\\000001");
    WriteBytes(station_ / "ConfigFile" / "QZ7150_Normal.cfg", cfg);

    CliRun pass = Run(Station({"--sim", "1", "--once", "--json"}));
    EXPECT_EQ(pass.status, 0) << pass.out << pass.err;
    EXPECT_NE(pass.out.find("\"serial\":\"NS\\\"\xEF\xBF\xBD\\u0001Q\\\\000001\""), std::string::npos) << pass.out;
    EXPECT_NE(pass.out.find("\"resultCode\":0,"), std::string::npos);
    EXPECT_EQ(pass.out.find("Port  1"), std::string::npos) << "the live lines go to stderr";

    // Both drives are meant to fail: none may pass and no resultCode may be 0.
    CliRun r = Run(Station({"--sim", "2", "--sim-profile", "rom-a,wrong-id=0:0", "--once", "--json",
                            "--port-mode", "2"}));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{');
    // The only newline is the last character.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one document on one line";
    EXPECT_NE(r.out.find("\"outcome\":\"fail\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"outcome\":\"pass\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"portMode\":2"), std::string::npos);
    EXPECT_NE(r.out.find("\"endedBy\":\"once\""), std::string::npos);
    EXPECT_NE(r.out.find("\"exitCode\":1"), std::string::npos);
    EXPECT_NE(r.out.find("\"line\":\"Pass: 0 Fail: 2 Yield: 0.00 % Count: 2\""), std::string::npos);
    EXPECT_EQ(r.out.find("\"resultCode\":0,"), std::string::npos);
}

TEST_F(RunCommand, JsonKeepsTheMessagesShownDuringTheRun) {
    // In production-information mode with a serial that does not advance, the fourth drive's
    // result file is the fourth of its serial, and the station says so mid-run.
    SetSetting("UI_MODE", "1");
    const fs::path cfg = station_ / "ConfigFile" / "QZ7150_Normal.cfg";
    ProfileFile config;
    ASSERT_TRUE(ProfileFile::Load(cfg.string(), config));
    // INC_SERIAL 0x0 leaves the serial unchanged, so all four drives share one serial.
    ASSERT_TRUE(config.setString("ATA", "INC_SERIAL", "0x0"));
    WriteBytes(cfg, config.text());
    CliRun r = Run(Station({"--sim", "4", "--once", "--json", "--work-order", "WO-7", "--bom", "BOM1", "--weekly-code",
                            "2612"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("The same serial number repeated LLF 4 times"), std::string::npos) << r.out;
}

TEST_F(RunCommand, ProductionInformationModeWritesTheOrderReports) {
    SetSetting("UI_MODE", "1");
    SetSetting("BASE_PATH", "Orders");
    CliRun r = Run(Station({"--sim", "1", "--once", "--work-order", "WO-5", "--bom", "BOM1", "--weekly-code", "2612"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The order folder is BASE_PATH/MP<BOM>/<work order>.
    const fs::path order = station_ / "Orders" / "MPBOM1" / "WO-5";
    EXPECT_TRUE(fs::exists(order / "Summary_WO-5.txt"));
    EXPECT_TRUE(fs::exists(order / "General_ICT_Info.txt"));
    EXPECT_TRUE(fs::exists(order / "Error_ICT.txt"));
    // The per-drive history is named after the drive's serial.
    EXPECT_TRUE(fs::exists(order / "log_history" / "NS2612000001.txt"));
    EXPECT_NE(ReadBytes(order / "Summary_WO-5.txt").find("Pass=1"), std::string::npos);
}

TEST_F(RunCommand, WithoutOnceTheStationRunsUntilSigtermAndStopsCleanly) {
    // Without --once the station keeps running after its drive ends; the 50 µs latency keeps the
    // run short.
    RunningCli cli(Station({"--sim", "1", "--start", "--sim-latency-us", "50"}), scratch_);
    // Wait for the drive's result, then ask the station to stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Checks stdout for either result, so a failing drive also ends the wait and the result
    // assertions below report it.
    auto ended = [&] {
        const std::string out = cli.outSoFar();
        return out.find("PORT_PASS") != std::string::npos || out.find("PORT_FAIL") != std::string::npos;
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto signalled = std::chrono::steady_clock::now();
    cli.signal(SIGTERM);
    CliRun r = cli.wait(std::chrono::seconds(120));
    const double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The stop comes within 10 s of the signal.
    EXPECT_LT(stopSeconds, 10.0);
    EXPECT_NE(r.out.find("Port  1  PORT_PASS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Pass: 1 Fail: 0 Yield: 100.00 % Count: 1"), std::string::npos) << r.out;
    // The lock went with the process.
    InstanceLock again;
    // Acquiring the lock again succeeds, so the program left nothing holding it.
    EXPECT_EQ(again.Acquire(station_.string()), InstanceLockResult::Acquired);
}

TEST_F(RunCommand, Sigusr1PressesStartOnARunningStation) {
    // Without --start the two drives attach but wait for Start.
    RunningCli cli(Station({"--sim", "2"}), scratch_);
    auto waitFor = [&](const std::string& text, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto seen = [&] {
            const std::string out = cli.outSoFar();
            size_t n = 0;
            // Counts every match, so two drives need two PORT_ATTACHED lines.
            for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
            return n >= count;
        };
        while (!seen() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return seen();
    };
    ASSERT_TRUE(waitFor("PORT_ATTACHED", 2)) << cli.outSoFar();
    // The drives wait: nothing starts before Start.
    EXPECT_EQ(cli.outSoFar().find("PORT_RUNNING"), std::string::npos) << "nothing starts before Start";
    cli.signal(SIGUSR1);
    ASSERT_TRUE(waitFor("PORT_PASS", 2)) << cli.outSoFar();
    cli.signal(SIGTERM);
    CliRun r = cli.wait(std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("run: Start pressed (SIGUSR1)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Pass: 2 Fail: 0 Yield: 100.00 % Count: 2"), std::string::npos) << r.out;
    size_t logs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(station_))
        logs += entry.path().extension() == ".log" ? 1 : 0;
    // One log per drive, searched through the whole station folder.
    EXPECT_EQ(logs, 2u);
}

TEST_F(RunCommand, SigtermDuringARunStopsItWithinTheBoundedWait) {
    // 2000 µs per transfer slows the format, so the signal arrives while the drives are running.
    RunningCli cli(Station({"--sim", "2", "--once", "--sim-latency-us", "2000"}), scratch_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (cli.outSoFar().find("PORT_RUNNING") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cli.signal(SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    CliRun r = cli.wait(std::chrono::seconds(60));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), 10.0);
    // Nothing finished: the drives present at Start were stopped, and none passed.
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("Pass: 0"), std::string::npos) << r.out;
}

TEST_F(RunCommand, HandlerStartsThePortsCollectsTheResultsAndClosesTheStation) {
    const fs::path handlerSim = fs::path(NALOR_BINARY_DIR) / "nalor-handler-sim";
    if (!fs::exists(handlerSim)) GTEST_SKIP() << "nalor-handler-sim is not built";
    SetSetting("AUTO_HANDLER", "1");
    // Socket paths must fit the 108 bytes of a Unix socket address: a short folder of its own.
    char socketFolder[] = "/tmp/nalor-hs-XXXXXX";
    ASSERT_NE(mkdtemp(socketFolder), nullptr);
    const fs::path sockets = socketFolder;
    // Set before the station starts, so the station and the handler started by system() below both
    // take the same socket folder.
    setenv("NALOR_SOCKET_FOLDER", sockets.c_str(), 1);
    RunningCli station(Station({"--sim", "2"}), scratch_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The station's socket file appearing shows it is ready for the handler.
    while (!fs::exists(sockets / "CORVANE_SSD") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string handler = handlerSim.string() + " --sockets 0,1 --poll-ms 100 --timeout-ms 60000" +
                                " --close-station > " + (scratch_ / "handler.out").string() + " 2>&1";
    // system() blocks until the handler has polled both sockets and sent its close request.
    const int handlerStatus = std::system(handler.c_str());
    // Cleared so later tests in this process do not inherit the folder.
    unsetenv("NALOR_SOCKET_FOLDER");
    CliRun r = station.wait(std::chrono::seconds(60));
    const std::string handlerOut = ReadBytes(scratch_ / "handler.out");
    EXPECT_TRUE(WIFEXITED(handlerStatus) && WEXITSTATUS(handlerStatus) == 0) << handlerOut;
    EXPECT_NE(handlerOut.find("socket 0: 0x00 Pass"), std::string::npos) << handlerOut;
    EXPECT_NE(handlerOut.find("socket 1: 0x00 Pass"), std::string::npos) << handlerOut;
    // The close request ends the station once no port is in test.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Pass: 2 Fail: 0 Yield: 100.00 % Count: 2"), std::string::npos) << r.out;
    fs::remove_all(sockets);
}

}  // namespace
}  // namespace nalor
