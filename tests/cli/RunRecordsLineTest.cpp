// What `nalor-cli run` leaves on record for a line: verdict classes beside the result codes,
// the OS error behind a failed transfer, a clean stop, every drive of the session in the JSON,
// and the event stream an MES follows. Run as the built program on copies of the sample station.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "platform/ProfileFile.h"
#include "support/ChildProgram.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::ChildRun;
using testing::ReadBytes;

// NALOR_BINARY_DIR comes from the build, so these tests run the built program rather than linking
// its code.
const fs::path kCli = fs::path(NALOR_BINARY_DIR) / "nalor-cli";

class RunRecordsLine : public ::testing::Test {
protected:
    void SetUp() override {
        // When the binary is missing, each test is skipped instead of failing.
        if (!fs::exists(kCli)) GTEST_SKIP() << "nalor-cli is not built";
        station_ = testing::FreshSampleStation();
        // The fresh station copy lives inside a scratch directory, which is handed to the child
        // and also holds the events file that the tests read back.
        scratch_ = station_.parent_path();
    }

    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> args = {kCli.string(), "run", "--station", station_.string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    ChildRun Run(std::vector<std::string> more) {
        // Each run is given up to two minutes to finish.
        return ChildProgram(Args(std::move(more)), scratch_, scratch_ / "cli").wait(120s);
    }
    // Waits until the program's standard error holds text.
    static bool WaitForErr(const ChildProgram& cli, const std::string& text, size_t count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        auto seen = [&] {
            const std::string err = cli.errSoFar();
            size_t n = 0;
            // The search restarts one character past each hit, so overlapping occurrences are
            // counted too; callers compare the count against all of stderr so far, not just new
            // output.
            for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
            return n >= count;
        };
        while (!seen() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        return seen();
    }
    // Every line of the events file, parsed; a line that is not JSON fails the test.
    std::vector<json> Events() const {
        std::vector<json> events;
        const std::string text = ReadBytes(scratch_ / "events.jsonl");
        size_t from = 0;
        while (from < text.size()) {
            const size_t end = text.find('\n', from);
            // When no newline is left, end is npos, and substr then takes the rest of the text, so
            // a last line without a newline is still parsed.
            const std::string line = text.substr(from, end - from);
            from = end == std::string::npos ? text.size() : end + 1;
            if (line.empty()) continue;
            // Parsing with exceptions turned off yields a discarded value for a malformed line,
            // which fails the expectation instead of throwing.
            json event = json::parse(line, nullptr, false);
            EXPECT_FALSE(event.is_discarded()) << line;
            events.push_back(std::move(event));
        }
        return events;
    }

    fs::path scratch_;
    fs::path station_;
};

// Each run of the event stream: its events in order; every one must end with exactly one of
// passed, failed or stopped.
void ExpectOneTerminalEventPerRun(const std::vector<json>& events, size_t runs) {
    std::map<uint64_t, std::vector<std::string>> perRun;
    for (const json& e : events) {
        // Every event needs time, event and port; only events that carry a sequence are grouped
        // into runs.
        ASSERT_TRUE(e.contains("time") && e.contains("event") && e.contains("port")) << e.dump();
        if (e.contains("sequence")) perRun[e["sequence"].get<uint64_t>()].push_back(e["event"].get<std::string>());
    }
    EXPECT_EQ(perRun.size(), runs);
    for (const auto& [sequence, kinds] : perRun) {
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.front(), "started") << "run " << sequence;
        size_t terminal = 0;
        // A run that reported both passed and stopped would count two terminal events here and
        // fail, even if its last event is terminal.
        for (const std::string& k : kinds) terminal += k == "passed" || k == "failed" || k == "stopped" ? 1 : 0;
        EXPECT_EQ(terminal, 1u) << "run " << sequence;
        const std::string& last = kinds.back();
        EXPECT_TRUE(last == "passed" || last == "failed" || last == "stopped") << "run " << sequence << " ends " << last;
    }
}

TEST_F(RunRecordsLine, IoErrorsOnTheLinkAreErrorsThatNameTheOsErrorNotBadFlash) {
    // The profile makes only port 2 fail a transfer; the other two ports must still pass, and the
    // exit status is 1 because one drive failed.
    const ChildRun r = Run({"--sim", "3", "--sim-profile", "2=rom-a,fail-transfer=20000", "--once", "--json",
                            "--events", (scratch_ / "events.jsonl").string()});
    ASSERT_EQ(r.status, 1) << r.err;
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["schema"], 2);
    EXPECT_FALSE(doc["stationId"].get<std::string>().empty());
    ASSERT_EQ(doc["drives"].size(), 3u) << r.out;
    for (const json& d : doc["drives"]) {
        if (d["port"] != 2) {
            EXPECT_EQ(d["verdict"], "pass") << d.dump();
            EXPECT_TRUE(d["osError"].is_null());
            continue;
        }
        EXPECT_EQ(d["outcome"], "fail");
        EXPECT_EQ(d["verdict"], "error") << d.dump();
        EXPECT_TRUE(d["resultCode"].is_number()) << "the result code stays";
        EXPECT_EQ(d["osError"]["name"], "EIO");
        // 5 is the errno value that Linux uses for EIO.
        EXPECT_EQ(d["osError"]["errno"], 5);
        const std::string text = d["errorText"];
        EXPECT_EQ(text.rfind("USB transfer failed: Input/output error (EIO) at step 0x", 0), 0u) << text;
        // The same error text must also appear in that drive's own log file.
        EXPECT_NE(ReadBytes(d["logFile"].get<std::string>()).find(text), std::string::npos) << "the log names it";
        EXPECT_FALSE(d["startedAt"].get<std::string>().empty());
    }
    ExpectOneTerminalEventPerRun(Events(), 3);
}

TEST_F(RunRecordsLine, AMissingCodeFileIsAStationErrorThatNamesTheFile) {
    // Removing one code file from the station copy has to turn into an error verdict whose text
    // names that file.
    fs::remove(station_ / "LLF" / "QZ7150_LLF_A.bin");
    const ChildRun r = Run({"--sim", "1", "--once", "--json"});
    ASSERT_EQ(r.status, 1) << r.err;
    const json d = json::parse(r.out)["drives"].at(0);
    EXPECT_EQ(d["verdict"], "error") << d.dump();
    EXPECT_NE(d["errorText"].get<std::string>().find("missing file: "), std::string::npos) << d.dump();
    EXPECT_NE(d["errorText"].get<std::string>().find("QZ7150_LLF_A.bin"), std::string::npos) << d.dump();
}

TEST_F(RunRecordsLine, SigintMidRunStopsEveryDriveOnRecordAndExitsWithThree) {
    // The added simulated latency keeps the run busy long enough for the signal to land mid-run,
    // after a port reports PORT_RUNNING.
    ChildProgram cli(Args({"--sim", "2", "--once", "--json", "--sim-latency-us", "2000", "--events",
                           (scratch_ / "events.jsonl").string()}),
                     scratch_, scratch_ / "cli");
    ASSERT_TRUE(WaitForErr(cli, "PORT_RUNNING")) << cli.errSoFar();
    cli.signal(SIGINT);
    const ChildRun r = cli.wait(60s);
    ASSERT_EQ(r.status, 3) << r.err;
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["exitCode"], 3);
    ASSERT_EQ(doc["drives"].size(), 2u) << r.out;
    for (const json& d : doc["drives"]) {
        EXPECT_EQ(d["outcome"], "stopped") << d.dump();
        EXPECT_EQ(d["verdict"], "error");
        EXPECT_EQ(d["errorText"], "stopped by operator");
        EXPECT_TRUE(d.contains("serial") && d["serialReachedDrive"].is_boolean());
        const std::string log = ReadBytes(d["logFile"].get<std::string>());
        EXPECT_NE(log.find("stopped by operator"), std::string::npos) << "every stopped drive has its log";
        EXPECT_NE(log.find("reach"), std::string::npos) << "the log says whether its serial reached it: " << log;
    }
    // Stopped drives are left out of the yield count, so it stays at zero.
    EXPECT_EQ(doc["yield"]["count"], 0) << "a stopped run is no verdict on the drive";
    ExpectOneTerminalEventPerRun(Events(), 2);
}

TEST_F(RunRecordsLine, EveryStartAddsItsDrivesToTheSessionRecord) {
    // The operator swaps the drives after their runs (--sim-swap) and presses Start again.
    ChildProgram cli(Args({"--sim", "2", "--sim-swap", "--json", "--events", (scratch_ / "events.jsonl").string()}),
                     scratch_, scratch_ / "cli");
    for (size_t start = 1; start <= 2; ++start) {
        // Counts are cumulative over stderr: the second start waits for a fourth ATTACHED and a
        // fourth PASS, two per port per start.
        ASSERT_TRUE(WaitForErr(cli, "PORT_ATTACHED", 2 * start)) << cli.errSoFar();
        // SIGUSR1 acts as the Start press; SIGTERM afterwards ends the session with status 0.
        cli.signal(SIGUSR1);
        ASSERT_TRUE(WaitForErr(cli, "PORT_PASS", 2 * start)) << cli.errSoFar();
    }
    cli.signal(SIGTERM);
    const ChildRun r = cli.wait(60s);
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    ASSERT_EQ(doc["drives"].size(), 4u) << r.out;
    std::map<int, int> rowsPerPort;
    std::set<std::string> serials;
    for (const json& d : doc["drives"]) {
        ++rowsPerPort[d["port"].get<int>()];
        serials.insert(d["serial"].get<std::string>());
        EXPECT_EQ(d["verdict"], "pass") << d.dump();
        EXPECT_TRUE(d["serialReachedDrive"].get<bool>());
    }
    // Each of the two ports appears twice, and all four serials are distinct because the drives
    // were swapped between starts.
    EXPECT_EQ(rowsPerPort, (std::map<int, int>{{1, 2}, {2, 2}}));
    EXPECT_EQ(serials.size(), 4u);
    ExpectOneTerminalEventPerRun(Events(), 4);
}

TEST_F(RunRecordsLine, WithAskSerialTheSerialsComeFromTheListOrTheStationRefusesToStart) {
    const fs::path cfg = station_ / "ConfigFile" / "QZ7150_Normal.cfg";
    ProfileFile file;
    ASSERT_TRUE(ProfileFile::Load(cfg.string(), file));
    // Turning ASK_SERIAL on in the station config means every drive needs a serial before it can
    // run.
    ASSERT_TRUE(file.setString("ATA", "ASK_SERIAL", "0x1"));
    testing::WriteBytes(cfg, file.text());

    // Neither a terminal nor a list: no drive could get its serial.
    ChildRun r = Run({"--sim", "2", "--once", "--json"});
    // With no terminal and no --serials list, the station refuses to start with status 2 and names
    // the option on stderr.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--serials"), std::string::npos) << r.err;

    // A list with one serial too few: the drive left without one is not formatted.
    const fs::path list = scratch_ / "serials.txt";
    // The list holds a comment line and two serials for three drives, so exactly one drive is left
    // with no serial and is recorded as not-run.
    testing::WriteBytes(list, "# line 7\nLINE7-0001\nLINE7-0002\n");
    r = Run({"--sim", "3", "--once", "--json", "--serials", list.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const json doc = json::parse(r.out);
    std::set<std::string> given;
    int notRun = 0;
    for (const json& d : doc["drives"]) {
        if (d["outcome"] == "not-run") {
            ++notRun;
            EXPECT_EQ(d["verdict"], "error");
            continue;
        }
        EXPECT_EQ(d["verdict"], "pass") << d.dump();
        given.insert(d["serial"].get<std::string>());
        const std::string log = ReadBytes(d["logFile"].get<std::string>());
        EXPECT_NE(log.rfind("Serial Number: " + d["serial"].get<std::string>()), std::string::npos);
    }
    EXPECT_EQ(given, (std::set<std::string>{"LINE7-0001", "LINE7-0002"}));
    EXPECT_EQ(notRun, 1);
    const std::string marked = ReadBytes(list);
    // Each serial handed out is marked as used in the list file itself.
    EXPECT_NE(marked.find("LINE7-0001 used "), std::string::npos) << marked;
    EXPECT_NE(marked.find("LINE7-0002 used "), std::string::npos) << marked;

    // A restart finds the list used up and hands out nothing again.
    r = Run({"--sim", "1", "--once", "--json", "--serials", list.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("LINE7-000"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace nalor
