// Serial numbers and the station's files under load, run as the built nalor-cli: stations and
// single-drive formats taking serials from one configuration file at once, bad base serials,
// kills at random moments and a full file system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigFile.h"
#include "config/ConfigTestTemp.h"
#include "config/SerialNumbers.h"
#include "platform/ProfileFile.h"
#include "support/ChildProgram.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

const fs::path kCli = fs::path(NALOR_BINARY_DIR) / "nalor-cli";
// A sanitizer build's nalor-cli is several times slower: the stress tests format fewer drives
// there (the races they look for need the same interleavings, not the same count) to stay
// within their time.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
const fs::path kExamples = fs::path(NALOR_SOURCE_DIR) / "examples";
constexpr const char* kConfigName = "QZ7150_Normal.cfg";
constexpr const char* kSampleBase = "NS2612000001";  // the sample configuration's SERIAL

using Ran = testing::ChildRun;
using Program = testing::ChildProgram;

Ran RunCli(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& outputStem,
           std::chrono::milliseconds limit = 60s) {
    std::vector<std::string> all = {kCli.string()};
    all.insert(all.end(), args.begin(), args.end());
    return Program(all, cwd, outputStem).wait(limit);
}

void SetKey(const fs::path& ini, const char* section, const char* key, const std::string& value) {
    ProfileFile profile;
    ProfileFile::Load(ini.string(), profile);
    ASSERT_TRUE(profile.setString(section, key, value));
    WriteBytes(ini, profile.text());
}

std::string SerialInFile(const fs::path& cfg) {
    return ProfileFile::Parse(ReadBytes(cfg)).getString("ATA", "SERIAL", "<none>");
}

// A station folder with the sample's settings, code and parameter files whose AP_Setting.ini
// names configFolder (where its configuration lies, possibly shared with other stations).
void MakeStation(const fs::path& folder, const fs::path& configFolder) {
    fs::create_directories(folder);
    for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "LLF", "Param"})
        fs::copy(kExamples / item, folder / item, fs::copy_options::recursive);
    SetKey(folder / "AP_Setting.ini", "AP_SETTING", "CONFIG_FILE_PATH", configFolder.string());
}

void MakeConfigFolder(const fs::path& folder, const std::string& serial = kSampleBase) {
    fs::create_directories(folder);
    fs::copy_file(kExamples / "ConfigFile" / kConfigName, folder / kConfigName);
    SetKey(folder / kConfigName, "ATA", "SERIAL", serial);
}

// The serials and result codes of every port of a `run --json` document. (Read by hand: the
// lanes read their documents at the same time, and std::regex shares a locale between threads.)
struct PortResult {
    std::string serial;
    std::string resultCode;  // "null" when the port has no verdict
};
std::vector<PortResult> JsonPorts(const std::string& json) {
    std::vector<PortResult> ports;
    const std::string serialKey = "\"serial\":\"", codeKey = "\"resultCode\":";
    for (size_t at = json.find(serialKey); at != std::string::npos; at = json.find(serialKey, at)) {
        at += serialKey.size();
        PortResult port;
        port.serial = json.substr(at, json.find('"', at) - at);
        const size_t code = json.find(codeKey, at);
        if (code == std::string::npos) break;
        const size_t begin = code + codeKey.size();
        port.resultCode = json.substr(begin, json.find_first_of(",}", begin) - begin);
        ports.push_back(std::move(port));
    }
    return ports;
}

// The serial an `llf` in production-information mode took: its result file is named after it.
std::string LlfSerial(const Ran& ran) {
    const std::string marker = "llf: result file ";
    const size_t at = ran.err.find(marker);
    if (at == std::string::npos) return "<no result file>";
    const std::string path = ran.err.substr(at + marker.size(), ran.err.find('\n', at) - at - marker.size());
    std::string name = fs::path(path).filename().string();
    return name.size() > 4 ? name.substr(0, name.size() - 4) : name;
}

std::vector<std::string> RunArgs(const fs::path& station, int drives) {
    return {"run", "--station", station.string(), "--sim", std::to_string(drives), "--start", "--once", "--json"};
}

std::vector<std::string> LlfArgs(const fs::path& cfg, int port) {
    return {"llf",  "--sim",        "rom-a", "--config",      cfg.string(), "--port", std::to_string(port),
            "--work-order", "W1", "--bom", "B1", "--weekly-code", "C1"};
}

// A lane runs its commands one after another; lanes run at the same time. Each command's serials
// (or a text naming what went wrong) are collected.
struct Lane {
    std::vector<std::string> serials;
    std::vector<std::string> problems;
};

std::string Nth(std::string serial, int n) {
    for (int i = 0; i < n; ++i) serial = NextSerial(serial, false);
    return serial;
}

class SerialCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kCli)) GTEST_SKIP() << "nalor-cli is not built";
        scratch_ = FreshTestFolder();
    }

    // Runs the lanes at once and checks that together they handed out count serials, each once,
    // from the sample base on, and that the file now names the one after them.
    void ExpectEverySerialOnce(std::vector<std::function<void(Lane&)>> lanes, const fs::path& cfg, int count) {
        std::vector<Lane> results(lanes.size());
        {
            std::vector<std::jthread> threads;
            for (size_t i = 0; i < lanes.size(); ++i) threads.emplace_back([&, i] { lanes[i](results[i]); });
        }
        std::set<std::string> all;
        size_t handedOut = 0;
        for (const Lane& lane : results) {
            for (const std::string& problem : lane.problems) ADD_FAILURE() << problem;
            for (const std::string& serial : lane.serials) {
                ++handedOut;
                EXPECT_TRUE(all.insert(serial).second) << "serial handed out twice: " << serial;
            }
        }
        EXPECT_EQ(handedOut, size_t(count));
        std::set<std::string> expected;
        for (int i = 0; i < count; ++i) expected.insert(Nth(kSampleBase, i));
        EXPECT_EQ(all, expected);
        EXPECT_EQ(SerialInFile(cfg), Nth(kSampleBase, count));
    }

    std::function<void(Lane&)> StationLane(const fs::path& station, std::vector<int> rounds) {
        return [this, station, rounds](Lane& lane) {
            for (size_t r = 0; r < rounds.size(); ++r) {
                const Ran ran = RunCli(RunArgs(station, rounds[r]), scratch_,
                                       scratch_ / (station.filename().string() + "-" + std::to_string(r)));
                const std::vector<PortResult> ports = JsonPorts(ran.out);
                if (ran.status != 0 || ports.size() != size_t(rounds[r]))
                    lane.problems.push_back(station.string() + " round " + std::to_string(r) + ": status " +
                                            std::to_string(ran.status) + "\n" + ran.out + ran.err.substr(0, 2000));
                for (const PortResult& p : ports) {
                    if (p.resultCode != "0") lane.problems.push_back("port with result " + p.resultCode);
                    lane.serials.push_back(p.serial);
                }
            }
        };
    }

    std::function<void(Lane&)> LlfLane(const fs::path& folder, const fs::path& cfg, int port, int runs) {
        return [this, folder, cfg, port, runs](Lane& lane) {
            for (int r = 0; r < runs; ++r) {
                const Ran ran = RunCli(LlfArgs(cfg, port), folder,
                                       scratch_ / ("llf" + std::to_string(port) + "-" + std::to_string(r)));
                if (ran.status != 0 || ran.out.find("RESULT PASS 0x00") == std::string::npos)
                    lane.problems.push_back("llf on port " + std::to_string(port) + ": status " +
                                            std::to_string(ran.status) + " " + ran.err.substr(0, 2000));
                lane.serials.push_back(LlfSerial(ran));
            }
        };
    }

    fs::path scratch_;
};

// Four processes at a time on one configuration file: two stations (each formatting sixteen
// drives per Start) and two single-drive formats in loops, 200 drives in all (72 in a
// sanitizer build).
TEST_F(SerialCli, StationsAndSingleDriveFormatsOnOneFileHandOutEverySerialOnce) {
    const fs::path shared = scratch_ / "shared";
    MakeConfigFolder(shared);
    for (const char* name : {"stationA", "stationB", "llfC", "llfD"}) MakeStation(scratch_ / name, shared);
    const fs::path cfg = shared / kConfigName;
    const std::vector<int> rounds = kSanitized ? std::vector<int>{16, 16} : std::vector<int>{16, 16, 16, 16, 16};
    const int llfRuns = kSanitized ? 4 : 20;
    ExpectEverySerialOnce({StationLane(scratch_ / "stationA", rounds), StationLane(scratch_ / "stationB", rounds),
                           LlfLane(scratch_ / "llfC", cfg, 3, llfRuns), LlfLane(scratch_ / "llfD", cfg, 9, llfRuns)},
                          cfg, 2 * 16 * int(rounds.size()) + 2 * llfRuns);
}

// Two stations whose AP_Setting.ini name one configuration folder, 100 drives each (32 in a
// sanitizer build).
TEST_F(SerialCli, TwoStationsSharingAConfigurationFolderHandOutEverySerialOnce) {
    const fs::path shared = scratch_ / "shared";
    MakeConfigFolder(shared);
    MakeStation(scratch_ / "stationA", shared);
    MakeStation(scratch_ / "stationB", shared);
    const std::vector<int> rounds = kSanitized ? std::vector<int>{16, 16} : std::vector<int>{16, 16, 16, 16, 16, 16, 4};
    int drives = 0;
    for (int n : rounds) drives += 2 * n;
    ExpectEverySerialOnce({StationLane(scratch_ / "stationA", rounds), StationLane(scratch_ / "stationB", rounds)},
                          shared / kConfigName, drives);
}

// A drive never passes with a wrong serial: an empty base serial, one without digits and the
// last serial of its range end the run with 0x32 before the system area is written, and the
// file keeps its serial.
TEST_F(SerialCli, BadBaseSerialsFailTheDriveWith0x32) {
    struct Case {
        const char* name;
        const char* base;
        std::vector<std::string> results;  // one single-drive format each
        const char* after;
    } cases[] = {
        {"normal increase", "NS0041", {"RESULT PASS 0x00", "RESULT PASS 0x00"}, "NS0043"},
        {"rollover at the last take", "NS98", {"RESULT PASS 0x00", "RESULT FAIL 0x32"}, "NS99"},
        {"empty", "", {"RESULT FAIL 0x32"}, ""},
        {"no digits", "NS12A", {"RESULT FAIL 0x32"}, "NS12A"},
    };
    for (const Case& c : cases) {
        const fs::path folder = scratch_ / c.name;
        MakeConfigFolder(folder / "ConfigFile", c.base);
        MakeStation(folder, folder / "ConfigFile");
        for (size_t i = 0; i < c.results.size(); ++i) {
            const Ran ran = RunCli({"llf", "--sim", "rom-a", "--config", "ConfigFile/QZ7150_Normal.cfg", "--trace"},
                                   folder, folder / ("llf" + std::to_string(i)));
            EXPECT_NE(ran.out.find(c.results[i]), std::string::npos) << c.name << " run " << i << "\n" << ran.out;
            EXPECT_EQ(ran.status, c.results[i].find("PASS") != std::string::npos ? 0 : 1) << c.name;
            if (c.results[i].find("FAIL") != std::string::npos) {
                EXPECT_NE(ran.err.find("[TakeSerialForPort] "), std::string::npos) << c.name;
            }
            if (std::string(c.name) == "rollover at the last take" && i == 1) {
                EXPECT_NE(ran.err.find("[TakeSerialForPort] serial range used up: NS99"), std::string::npos);
            }
        }
        EXPECT_EQ(SerialInFile(folder / "ConfigFile" / kConfigName), c.after) << c.name;
    }

    // Through the station: the first drive takes NS98, the second finds the range used up.
    const fs::path station = scratch_ / "station";
    MakeConfigFolder(station / "ConfigFile", "NS98");
    MakeStation(station, station / "ConfigFile");
    const Ran ran = RunCli(RunArgs(station, 2), scratch_, scratch_ / "station-run");
    EXPECT_EQ(ran.status, 1) << ran.out;
    std::multiset<std::string> codes;
    for (const PortResult& p : JsonPorts(ran.out)) {
        codes.insert(p.resultCode);
        if (p.resultCode == "0") {
            EXPECT_EQ(p.serial, "NS98");
        } else {
            EXPECT_NE(p.serial, "NS98") << "the failed drive is shown with the serial of another";
        }
    }
    EXPECT_EQ(codes, (std::multiset<std::string>{"0", "50"})) << ran.out;
    EXPECT_EQ(SerialInFile(station / "ConfigFile" / kConfigName), "NS99");

    // An empty base serial: whether the station refuses to start or every run ends with 0x32,
    // no drive passes.
    SetKey(station / "ConfigFile" / kConfigName, "ATA", "SERIAL", "");
    const Ran empty = RunCli(RunArgs(station, 2), scratch_, scratch_ / "station-empty", 20s);
    EXPECT_NE(empty.status, 0);
    for (const PortResult& p : JsonPorts(empty.out)) EXPECT_NE(p.resultCode, "0") << empty.out;
}

// The numeric tail of a serial of the sample's form, for checking that it never goes back.
long long SerialNumber(const std::string& serial) {
    const std::string digits = SerialNumPart(serial, false);
    return digits.empty() ? -1 : std::stoll(digits);
}

// Stations killed with SIGKILL at random moments of their start and of their runs: after every
// kill AP_Setting.ini is the file it was (never rewritten), the configuration file is whole and
// loadable with its serial never going back, and the reports of production-information mode
// are whole profile files.
TEST_F(SerialCli, KilledAtRandomMomentsLeavesEveryFileWhole) {
    constexpr int kStartKills = 200;  // within the first 30 ms: start-up, settings, reports
    constexpr int kRunKills = kSanitized ? 8 : 20;  // later, while the drives run: takes, logs, reports
    const fs::path plain = scratch_ / "plain";
    const fs::path order = scratch_ / "order";
    for (const fs::path& station : {plain, order}) {
        MakeConfigFolder(station / "ConfigFile");
        MakeStation(station, station / "ConfigFile");
    }
    SetKey(order / "AP_Setting.ini", "AP_SETTING", "UI_MODE", "1");

    struct Watched {
        fs::path station;
        std::vector<std::string> extra;
        std::string settings;
        ino_t settingsInode = 0;
        long long serial = 0;
    } watched[] = {{plain, {}, "", 0, 0}, {order, {"--work-order", "W1", "--bom", "B1", "--weekly-code", "C1"}, "", 0, 0}};
    // One whole run gives the span in which the later kills land (longer in sanitizer builds).
    const auto calibrationStart = std::chrono::steady_clock::now();
    const Ran whole = RunCli(RunArgs(plain, 2), scratch_, scratch_ / "whole");
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    const int runMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                calibrationStart)
                              .count());
    for (Watched& w : watched) {
        w.settings = ReadBytes(w.station / "AP_Setting.ini");
        struct stat st {};
        ::stat((w.station / "AP_Setting.ini").c_str(), &st);
        w.settingsInode = st.st_ino;
        w.serial = SerialNumber(SerialInFile(w.station / "ConfigFile" / kConfigName));
    }
    const long long serialsBefore = watched[0].serial + watched[1].serial;

    std::mt19937 random(20240305);
    const auto began = std::chrono::steady_clock::now();
    for (int trial = 0; trial < kStartKills + kRunKills; ++trial) {
        Watched& w = watched[trial % 2];
        // The last kill comes long after a whole run would have ended, so that the serials must
        // have moved on however slow this machine is today.
        const bool last = trial == kStartKills + kRunKills - 1;
        const int delayMs = trial < kStartKills ? int(random() % 31)
                            : last              ? 3 * runMs
                                                : runMs / 4 + int(random() % unsigned(runMs));
        std::vector<std::string> args = RunArgs(w.station, 2);
        args.insert(args.end(), w.extra.begin(), w.extra.end());
        args.insert(args.begin(), kCli.string());
        {
            Program program(args, scratch_, scratch_ / "killed");
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            program.kill9();
            program.wait(10s);
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + " killed after " + std::to_string(delayMs) + " ms");

        const fs::path settings = w.station / "AP_Setting.ini";
        struct stat st {};
        ::stat(settings.c_str(), &st);
        ASSERT_EQ(ReadBytes(settings), w.settings);
        ASSERT_EQ(st.st_ino, w.settingsInode) << "AP_Setting.ini was rewritten";

        const fs::path cfg = w.station / "ConfigFile" / kConfigName;
        ProductionConfig loaded;
        NullTrace quiet;
        ASSERT_EQ(LoadConfig(quiet, cfg.string(), loaded), 1);
        ASSERT_EQ(FormatConfig(loaded), ReadBytes(cfg)) << "the configuration file is not whole";
        ASSERT_TRUE(ProfileFile::Parse(ReadBytes(cfg)).hasKey("ATA", "SERIAL"));
        const long long serial = SerialNumber(loaded.serial);
        ASSERT_GE(serial, w.serial) << loaded.serial;
        w.serial = serial;

        if (&w == &watched[1]) {
            const fs::path orderFolder = order / "Report" / "MPB1" / "W1";
            for (const char* report : {"Summary_W1.txt", "General_ICT_Info.txt"}) {
                if (!fs::exists(orderFolder / report)) continue;
                const ProfileFile profile = ProfileFile::Parse(ReadBytes(orderFolder / report));
                ASSERT_TRUE(profile.hasKey("Time", "Start Time")) << report << ":\n" << profile.text();
            }
            if (fs::exists(orderFolder / "Summary_W1.txt")) {
                const ProfileFile summary = ProfileFile::Parse(ReadBytes(orderFolder / "Summary_W1.txt"));
                ASSERT_TRUE(summary.hasKey("Result", "Pass") && summary.hasKey("Result", "TotalErrorCount"))
                    << summary.text();
            }
        }
    }
    // The runs the later kills let get far enough took serials.
    EXPECT_GT(watched[0].serial + watched[1].serial, serialsBefore);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 90s);
}

// A file system that fills up (a tmpfs mounted in a mount namespace of the test's own, so it can
// never cover a host folder): while both drives of a station run, then before a station starts
// and before a single-drive format. The configuration file and AP_Setting.ini stay whole, no
// drive passes, and the station and the format say why.
TEST_F(SerialCli, AFullFileSystemKeepsTheOldFilesAndTheStationSaysWhy) {
    // The station's small files go into the tmpfs; its code and parameter files stay outside.
    const fs::path source = scratch_ / "source";
    MakeConfigFolder(source / "ConfigFile");
    for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt"})
        fs::copy(kExamples / item, source / item);
    const fs::path cfgSource = source / "ConfigFile" / kConfigName;
    SetKey(cfgSource, "LLF_CONF", "LLF_PATH", (kExamples / "LLF").string());
    SetKey(cfgSource, "LLF_CONF", "INI_PATH", (kExamples / "Param").string());
    SetKey(cfgSource, "LLF_CONF", "DRAMINI_PATH", (kExamples / "Param").string());
    const std::string cfgBytes = ReadBytes(cfgSource);
    const std::string settingsBytes = ReadBytes(source / "AP_Setting.ini");

    const fs::path mountPoint = scratch_ / "tmpfs";
    const fs::path out = scratch_ / "out";
    fs::create_directories(mountPoint);
    fs::create_directories(out);
    // The transfers of the first station are slowed so that the disk surely fills between the
    // drives' start and their serial takes near the end of their runs.
    WriteBytes(scratch_ / "full.sh", R"(set -u
MNT="$1"; SRC="$2"; OUT="$3"; CLI="$4"
echo started > "$OUT/started"
mount -t tmpfs -o size=24m tmpfs "$MNT" || exit 77
mkdir "$MNT/station" && cp -r "$SRC"/. "$MNT/station"/ || exit 3
"$CLI" run --station "$MNT/station" --sim 2 --start --once --json --sim-latency-us 50 > "$OUT/run.out" 2> "$OUT/run.err" &
RUN=$!
i=0
until grep -q "Port  2  PORT_RUNNING" "$OUT/run.err"; do
  i=$((i + 1)); [ $i -gt 3000 ] && break; sleep 0.01
done
dd if=/dev/zero of="$MNT/fill" bs=65536 2>/dev/null
wait $RUN; echo $? > "$OUT/run.status"
cp "$MNT/station/AP_Setting.ini" "$OUT/settings.run"; cp "$MNT/station/ConfigFile/QZ7150_Normal.cfg" "$OUT/cfg.run"
ls -A "$MNT/station/ConfigFile" > "$OUT/config-folder"
"$CLI" run --station "$MNT/station" --sim 2 --start --once --json > "$OUT/full.out" 2> "$OUT/full.err"
echo $? > "$OUT/full.status"
cd "$MNT/station" && "$CLI" llf --sim rom-a --config ConfigFile/QZ7150_Normal.cfg --trace > "$OUT/llf.out" 2> "$OUT/llf.err"
echo $? > "$OUT/llf.status"
cp AP_Setting.ini "$OUT/settings.end"; cp ConfigFile/QZ7150_Normal.cfg "$OUT/cfg.end"
exit 0
)");
    const Ran ran = Program({"unshare", "--mount", "--propagation", "private", "sh", (scratch_ / "full.sh").string(),
                             mountPoint.string(), source.string(), out.string(), kCli.string()},
                            scratch_, scratch_ / "unshare")
                        .wait(90s);
    if (!fs::exists(out / "started")) GTEST_SKIP() << "no mount namespace here (unshare --mount): " << ran.err;
    if (ran.status == 77) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << ran.err;
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(fs::is_empty(mountPoint)) << "the tmpfs was seen outside its namespace";

    // Full while the drives ran: both fail with 0x32, the file keeps the serial none of them got.
    const std::string runJson = ReadBytes(out / "run.out");
    EXPECT_EQ(ReadBytes(out / "run.status"), "1\n") << runJson;
    const std::vector<PortResult> ports = JsonPorts(runJson);
    ASSERT_EQ(ports.size(), 2u) << runJson << ReadBytes(out / "run.err");
    for (const PortResult& p : ports) EXPECT_EQ(p.resultCode, "50") << runJson;
    EXPECT_EQ(ReadBytes(out / "cfg.run"), cfgBytes);
    EXPECT_EQ(ReadBytes(out / "settings.run"), settingsBytes);
    EXPECT_EQ(ReadBytes(out / "config-folder"), std::string(kConfigName) + "\n" + kConfigName + ".lock\n")
        << "no temporary file stays";

    // Full before the start: no drive passes, and the station says why it stopped.
    const std::string fullErr = ReadBytes(out / "full.err");
    EXPECT_NE(ReadBytes(out / "full.status"), "0\n");
    for (const PortResult& p : JsonPorts(ReadBytes(out / "full.out"))) EXPECT_NE(p.resultCode, "0");
    EXPECT_NE(fullErr.find("run: "), std::string::npos) << fullErr;

    // The single-drive format fails with 0x32 and its trace names the full disk.
    EXPECT_EQ(ReadBytes(out / "llf.status"), "1\n");
    EXPECT_NE(ReadBytes(out / "llf.out").find("RESULT FAIL 0x32"), std::string::npos);
    const std::string llfTrace = ReadBytes(out / "llf.err");
    EXPECT_NE(llfTrace.find("[TakeSerialForPort] serial number " + std::string(kSampleBase) +
                            " not taken: the next one cannot be saved to ConfigFile/QZ7150_Normal.cfg: "
                            "No space left on device"),
              std::string::npos)
        << llfTrace.substr(0, 3000);
    EXPECT_EQ(ReadBytes(out / "cfg.end"), cfgBytes);
    EXPECT_EQ(ReadBytes(out / "settings.end"), settingsBytes);
}

}  // namespace
}  // namespace nalor
