// The results database as `nalor-cli run` leaves it and `nalor-cli history` reads it: one record
// per ended drive with the facts of the run's JSON, SIGKILL at any moment, and a line's stations
// writing to one PostgreSQL server that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "records/ResultsSql.h"
#include "support/ChildProgram.h"
#include "support/PgServer.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::ChildRun;
using testing::ReadBytes;

// Each test in this file skips itself when the program is not at this path, so only a built tree
// runs them.
const fs::path kCli = fs::path(NALOR_BINARY_DIR) / "nalor-cli";

// Puts the program path in front of the arguments and waits up to 120 s; a distinct name per call
// keeps each run's output files in scratch apart from the others'.
ChildRun RunCli(std::vector<std::string> args, const fs::path& scratch, const std::string& name = "cli") {
    args.insert(args.begin(), kCli.string());
    return ChildProgram(args, scratch, scratch / name).wait(120s);
}

// Sends the SQL with no bound parameters; a failing query records a non-fatal failure with its
// error text and returns what was filled, so callers that index rows[0] count on the query having
// worked.
SqlRows Query(SqlConnection& db, const std::string& sql) {
    SqlRows rows;
    std::string error;
    EXPECT_TRUE(db.query(sql, {}, rows, error)) << error;
    return rows;
}

// On failure this records a non-fatal failure and still returns the empty pointer, so each caller
// asserts on it before use.
std::unique_ptr<SqlConnection> Reader(const fs::path& file) {
    std::string error;
    auto db = OpenSqlite(file.string(), true, error);
    EXPECT_TRUE(db) << error;
    return db;
}

// Per drive record: sequence -> "port serial code verdict outcome".
using Facts = std::map<uint64_t, std::string>;

// Turns the --json document's drives array into one line per sequence, in the same field order
// DbFacts uses, so the two maps compare with ==; a null resultCode becomes "-", as a NULL
// result_code does there. Example: sequence 7 on port 3 failing with code 15 gives facts[7] = "3
// <serial> 15 fail fail" (verdict, then outcome).
Facts JsonFacts(const json& doc) {
    Facts facts;
    for (const json& d : doc["drives"]) {
        const std::string code = d["resultCode"].is_null() ? "-" : std::to_string(d["resultCode"].get<int64_t>());
        facts[d["sequence"].get<uint64_t>()] = std::to_string(d["port"].get<int>()) + " " + d["serial"].get<std::string>() +
                                               " " + code + " " + d["verdict"].get<std::string>() + " " +
                                               d["outcome"].get<std::string>();
    }
    return facts;
}

// The where text is appended as it stands, so callers pass "" or a whole WHERE clause; port,
// verdict and outcome are dereferenced as never NULL, a NULL serial reads as "" and a NULL
// result_code as "-".
Facts DbFacts(SqlConnection& db, const std::string& where) {
    Facts facts;
    for (const auto& r : Query(db, "SELECT sequence, port, serial, result_code, verdict, outcome FROM drives " + where).rows)
        facts[std::stoull(*r[0])] = *r[1] + " " + r[2].value_or("") + " " + r[3].value_or("-") + " " + *r[4] + " " + *r[5];
    return facts;
}

class HistoryCommand : public ::testing::Test {
protected:
    // The station is a fresh copy of the sample, and scratch is its parent, so output files sit
    // beside the station folder and not inside it.
    void SetUp() override {
        if (!fs::exists(kCli)) GTEST_SKIP() << "nalor-cli is not built";
        station_ = testing::FreshSampleStation();
        scratch_ = station_.parent_path();
    }
    // Only builds the argument list "run --station <folder> ..."; the caller runs it.
    std::vector<std::string> Run(std::vector<std::string> more) const {
        std::vector<std::string> args = {"run", "--station", station_.string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    fs::path station_, scratch_;
};

TEST_F(HistoryCommand, SixteenDrivesAndAStoppedRunAreOnRecordAsTheirJsonSaysOncePerDrive) {
    // Two drives fail on purpose, one is pulled mid-run.
    const ChildRun a = RunCli(Run({"--sim", "16", "--once", "--json", "--sim-profile", "rom-a", "--sim-profile",
                                   "3=rom-a,dram-check=fail", "--sim-profile", "8=rom-a,ddr-init=fail",
                                   "--sim-profile", "12=rom-a,disappear-after=20000"}),
                              scratch_);
    // Exit status 1 is the run with failed drives: two failed DRAM and DDR checks plus one pulled
    // drive.
    ASSERT_EQ(a.status, 1) << a.err;
    const json docA = json::parse(a.out);
    const fs::path file = station_ / "results.sqlite";
    {
        auto db = Reader(file);
        ASSERT_TRUE(db);
        // Record for record: the database holds exactly the drives the JSON reports, with no extra
        // or missing sequence and no field that differs.
        EXPECT_EQ(DbFacts(*db, ""), JsonFacts(docA));
        // Without this, an empty document and an empty table would also compare equal.
        EXPECT_EQ(JsonFacts(docA).size(), 16u);
        EXPECT_EQ(*Query(*db, "SELECT count(*) FROM drives WHERE port = 12 AND verdict = 'error' AND os_error = 19")
                       .rows[0][0],
                  "1")
            << "the pulled drive: ENODEV";
        // One run opens one session.
        EXPECT_EQ(*Query(*db, "SELECT count(*) FROM sessions").rows[0][0], "1");
        EXPECT_EQ(*Query(*db, "SELECT count(*) FROM drives WHERE verdict = 'pass' AND (flash_id IS NULL OR "
                              "model IS NULL OR max_lba = 0 OR stage_reached IS NULL OR odbt_blocks NOT LIKE "
                              "'BE_0,CH_0,CE_0=0x%; BE_0,CH_1,CE_0=0x%')")
                       .rows[0][0],
                  "0")
            << "a passed drive carries its facts";
        // Each of the 16 drives has at least one stage time row.
        EXPECT_EQ(*Query(*db, "SELECT count(DISTINCT drive_id) FROM stage_times").rows[0][0], "16");
    }
    // The yield per port adds up to the run's yield line.
    const ChildRun yield = RunCli({"history", "yield", "--by", "port", "--results", file.string()}, scratch_, "yield");
    ASSERT_EQ(yield.status, 0) << yield.err;
    EXPECT_NE(yield.out.find(docA["yield"]["line"].get<std::string>()), std::string::npos) << yield.out;
    const ChildRun yieldJson = RunCli({"history", "yield", "--results", file.string(), "--format", "json"}, scratch_, "yj");
    const json groups = json::parse(yieldJson.out);
    // One group per port that ran a drive.
    ASSERT_EQ(groups["groups"].size(), 16u) << yieldJson.out;
    EXPECT_EQ(groups["total"]["pass"], docA["yield"]["pass"]);
    EXPECT_EQ(groups["total"]["fail"], docA["yield"]["fail"]);
    // Index 2 is port 3, so the groups come in port order starting at port 1.
    EXPECT_EQ(groups["groups"][2]["port"], 3);
    // Port 3's drive was made to fail its DRAM check.
    EXPECT_EQ(groups["groups"][2]["fail"], 1);

    // A run stopped with SIGINT: its stopped drives are on record too, in a session of their own.
    ChildProgram b({kCli.string(), "run", "--station", station_.string(), "--sim", "4", "--once", "--json",
                    "--sim-latency-us", "2000"},
                   scratch_, scratch_ / "sigint");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Waits for a port to be running so the SIGINT lands mid-drive; after 60 s the signal is sent
    // anyway.
    while (b.errSoFar().find("PORT_RUNNING") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    b.signal(SIGINT);
    const ChildRun bRun = b.wait(60s);
    // Status 3 is a run ended by a stop signal.
    ASSERT_EQ(bRun.status, 3) << bRun.err;
    const json docB = json::parse(bRun.out);
    auto db = Reader(file);
    // The first row by rowid belongs to the first run, so every other session's drives must be
    // exactly what the second run's JSON reports.
    const std::string first = *Query(*db, "SELECT session_id FROM drives ORDER BY rowid LIMIT 1").rows[0][0];
    EXPECT_EQ(DbFacts(*db, "WHERE session_id <> '" + first + "'"), JsonFacts(docB));
    EXPECT_EQ(*Query(*db, "SELECT count(*) FROM drives WHERE outcome = 'stopped'").rows[0][0], "4");

    // The list, filtered, in each format.
    const ChildRun csv = RunCli({"history", "--results", file.string(), "--verdict", "fail", "--format", "csv"}, scratch_, "csv");
    ASSERT_EQ(csv.status, 0);
    // Only ports 3 and 8 have verdict fail: the pulled drive counts as error, and the stopped
    // drives of the second run leave no room in this count.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3) << csv.out;  // header, ports 3 and 8
    // Port 12 appears only in the first run, which had 16 ports; the second had 4.
    const ChildRun port = RunCli({"history", "--results", file.string(), "--port", "12", "--format", "json"}, scratch_, "js");
    const json listed = json::parse(port.out);
    ASSERT_EQ(listed.size(), 1u) << port.out;
    EXPECT_EQ(listed[0]["verdict"], "error");
    const ChildRun table = RunCli({"history", "--results", file.string(), "--code", "0x0F"}, scratch_, "table");
    // Code 0x0F matches only port 3's DRAM-check failure, and the table's count line reads "1
    // drive".
    EXPECT_NE(table.out.find("1 drive\n"), std::string::npos) << table.out;
}

TEST_F(HistoryCommand, NoResultsWhenTurnedOffAndClearErrorsForBadArguments) {
    // With --results none no database file is made at all.
    const ChildRun off = RunCli(Run({"--sim", "1", "--once", "--results", "none"}), scratch_);
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_FALSE(fs::exists(station_ / "results.sqlite"));

    // The settings' RESULTS key names the database when --results does not; --results wins.
    const fs::path settings = station_ / "AP_Setting.ini";
    const std::string plain = testing::ReadBytes(settings);
    // Each call starts again from the unchanged text, so the file never holds more than one
    // RESULTS line; the key goes in right after the first CRLF-ended line.
    const auto withResults = [&](const std::string& value) {
        std::string text = plain;
        text.insert(text.find("\r\n") + 2, "RESULTS=" + value + "\r\n");
        testing::WriteBytes(settings, text);
    };
    withResults("none");
    EXPECT_EQ(RunCli(Run({"--sim", "1", "--once"}), scratch_).status, 0);
    EXPECT_FALSE(fs::exists(station_ / "results.sqlite"));
    // A bare file name given to --results lands in the station folder.
    EXPECT_EQ(RunCli(Run({"--sim", "1", "--once", "--results", "given.sqlite"}), scratch_).status, 0);
    EXPECT_TRUE(fs::exists(station_ / "given.sqlite"));
    withResults("line.sqlite");
    EXPECT_EQ(RunCli(Run({"--sim", "1", "--once"}), scratch_).status, 0);
    EXPECT_TRUE(fs::exists(station_ / "line.sqlite"));
    // results.sqlite never appearing shows the settings key replaced the default name.
    EXPECT_FALSE(fs::exists(station_ / "results.sqlite"));
    // Restores the settings so the usage cases below run on the sample file.
    testing::WriteBytes(settings, plain);

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"history", "--port", "17"}, "--port takes a station port from 1 to 16"},
        {{"history", "--verdict", "ok"}, "--verdict takes pass, fail or error"},
        {{"history", "--since", "yesterday"}, "--since takes a local date or time"},
        {{"history", "--since", "2026-12-13", "--until", "2026-12-12"}, "--until must come after --since"},
        {{"history", "--by", "port"}, "--by goes with 'history yield'"},
        {{"history", "yield", "--by", "week"}, "--by takes port, day, code or station"},
        {{"history", "--format", "xml"}, "--format takes table, csv or json"},
        {{"history", "--code"}, "--code needs a value"},
        {{"history", "--port", "1", "--port", "2"}, "--port given twice"},
        {{"history", "--results", (scratch_ / "none.sqlite").string()}, "no results database at"},
    };
    // Every bad case must exit with 2 and name its fault on stderr; each writes to the same "bad"
    // output files, one run after another.
    for (const Case& c : cases) {
        const ChildRun r = RunCli(c.args, scratch_, "bad");
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    const ChildRun help = RunCli({"history", "yield", "--help"}, scratch_, "help");
    EXPECT_EQ(help.status, 0);
    // The help text for yield has to explain the outlier rule.
    EXPECT_NE(help.out.find("outlier"), std::string::npos) << "the outlier rule is told";
}

// "2026-12-13T10:34:37.928+01:00" -> milliseconds since the epoch.
int64_t IsoMs(const std::string& text) {
    std::tm t{};
    int ms = 0, oh = 0, om = 0;
    char sign = '+';
    // The fraction is read as an integer of milliseconds, which holds for three-digit fractions
    // such as ".928".
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                &t.tm_sec, &ms, &sign, &oh, &om);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // "+01:00" gives 3600 s and "-05:30" gives -19800 s.
    const int64_t offset = (oh * 60 + om) * 60 * (sign == '-' ? -1 : 1);
    // timegm reads the local wall time as if it were UTC, and subtracting the offset moves it to
    // true UTC: 10:34:37.928+01:00 becomes 09:34:37.928 UTC before the milliseconds are added.
    return (int64_t(timegm(&t)) - offset) * 1000 + ms;
}

int64_t NowMs() {
    // Wall-clock time, not steady time, because the events file stamps wall times and IsoMs gives
    // the same epoch.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST_F(HistoryCommand, SigkillAtAnyMomentLeavesNoPartialRecordAndLosesNoEndedDrive) {
    // The commit follows the end of a run within a millisecond or two; a drive whose end the
    // events file showed this long before the kill must be on record.
    constexpr int64_t kQueueWindowMs = 50;
    constexpr int kTrials = 20;
    // A fixed seed makes the 20 kill moments the same on every test run.
    std::mt19937 random(20261213);
    // The range lets kills hit a run that is still starting, one that is mid-format and one that
    // has already ended drives.
    std::uniform_int_distribution<int> killAfterMs(150, 2300);
    size_t onRecord = 0, ended = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        // Files of their own for each trial keep one kill's database and events from the next
        // trial's.
        const fs::path file = scratch_ / ("trial" + std::to_string(trial) + ".sqlite");
        const fs::path events = scratch_ / ("trial" + std::to_string(trial) + ".jsonl");
        ChildProgram cli({kCli.string(), "run", "--station", station_.string(), "--sim", "16", "--once", "--results",
                          file.string(), "--events", events.string(), "--sim-profile", "rom-a", "--sim-profile",
                          "5=rom-a,dram-check=fail"},
                         scratch_, scratch_ / "kill");
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        // Taken just before the kill, so an event older than this by more than the window had its
        // commit finished before the process died.
        const int64_t killedAt = NowMs();
        cli.kill9();
        cli.wait(10s);
        // Removes the lock file the killed station leaves in its folder before the next trial
        // starts one there.
        fs::remove(station_ / "QZ7150_SH.lock");

        std::set<uint64_t> mustBeThere;
        const std::string text = ReadBytes(events);
        for (size_t from = 0; from < text.size();) {
            const size_t end = text.find('\n', from);
            // The last line may have been cut off by SIGKILL with no newline, so only whole lines
            // are read.
            if (end == std::string::npos) break;  // a line cut by the kill
            // With the non-throwing parse, a garbled line comes back discarded and is skipped
            // rather than ending the test.
            const json e = json::parse(text.substr(from, end - from), nullptr, false);
            from = end + 1;
            if (e.is_discarded()) continue;
            const std::string kind = e["event"];
            if (kind != "passed" && kind != "failed" && kind != "stopped") continue;
            ++ended;
            // Example: a drive that ended 80 ms before the kill must be on record, while one that
            // ended 30 ms before may still be missing.
            if (IsoMs(e["time"]) + kQueueWindowMs < killedAt) mustBeThere.insert(e["sequence"].get<uint64_t>());
        }
        // No file means the kill came before the database was opened, so no drive may have ended
        // well before the kill.
        if (!fs::exists(file)) {
            EXPECT_TRUE(mustBeThere.empty()) << "trial " << trial;
            continue;
        }
        std::string error;
        // Opened for writing, not through Reader, so that any pending write-ahead log is applied
        // as a restart would.
        auto db = OpenSqlite(file.string(), false, error);  // as the next start would: the WAL is recovered
        ASSERT_TRUE(db) << error;
        EXPECT_EQ(*Query(*db, "PRAGMA integrity_check").rows[0][0], "ok") << "trial " << trial;
        // Killed before the tables were made: nothing had ended either.
        if (Query(*db, "SELECT 1 FROM sqlite_master WHERE name = 'drives'").rows.empty()) {
            EXPECT_TRUE(mustBeThere.empty()) << "trial " << trial;
            continue;
        }
        // Whole records only: every drive with its session and its stages, no stage without its drive.
        EXPECT_EQ(*Query(*db, "SELECT count(*) FROM drives d LEFT JOIN sessions s ON s.id = d.session_id WHERE s.id IS NULL")
                       .rows[0][0],
                  "0");
        // A drive that names the stage it reached must have that stage's time row, which shows
        // drive and stages were committed together.
        EXPECT_EQ(*Query(*db, "SELECT count(*) FROM drives d WHERE d.stage_reached IS NOT NULL AND NOT EXISTS "
                              "(SELECT 1 FROM stage_times t WHERE t.drive_id = d.id AND t.stage = d.stage_reached)")
                       .rows[0][0],
                  "0");
        EXPECT_EQ(*Query(*db, "SELECT count(*) FROM stage_times t LEFT JOIN drives d ON d.id = t.drive_id WHERE d.id IS NULL")
                       .rows[0][0],
                  "0");
        std::set<uint64_t> present;
        for (const auto& r : Query(*db, "SELECT sequence FROM drives").rows) present.insert(std::stoull(*r[0]));
        for (uint64_t s : mustBeThere) EXPECT_TRUE(present.count(s)) << "trial " << trial << ": run " << s << " lost";
        // Added up over every trial, for the check below that some kills came before a full run.
        onRecord += present.size();
    }
    // The kills met runs that had ended as well as runs still going.
    EXPECT_GT(ended, 0u);
    // At most 20 × 16 = 320 records are possible; fewer shows at least one kill cut a run short.
    EXPECT_LT(onRecord, size_t(kTrials) * 16);

}

TEST_F(HistoryCommand, TwoStationsWriteToOneServerThatGoesAwayMidRunAndNothingIsLostOrDoubled) {
    testing::PgServer server;
    NALOR_REQUIRE_PG(server);
    ASSERT_TRUE(server.createDatabase("line"));
    const std::string url = server.url("line");
    fs::path stations[2] = {station_, scratch_ / "station2"};
    // The second station is copied before either run starts, so both begin from the same sample
    // files.
    fs::copy(station_, stations[1], fs::copy_options::recursive);
    std::vector<std::unique_ptr<ChildProgram>> runs;
    for (int s = 0; s < 2; ++s)
        runs.push_back(std::make_unique<ChildProgram>(
            std::vector<std::string>{kCli.string(), "run", "--station", stations[s].string(), "--sim", "16", "--once",
                                     "--json", "--results", url},
            scratch_, scratch_ / ("station" + std::to_string(s))));
    // The server goes away while the drives are formatted, drives end meanwhile, and it comes
    // back before the stations close.
    std::this_thread::sleep_for(200ms);
    // Stopped 200 ms in, while the drives are still being formatted.
    ASSERT_TRUE(server.stop());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // One shared deadline: waits until each station has passed a drive, so results end while the
    // server is down.
    for (const auto& run : runs)
        while (run->errSoFar().find("PORT_PASS") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    // A short pause lets both stations try and fail to reach the server before it comes back.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(server.start());
    Facts expected[2];
    for (int s = 0; s < 2; ++s) {
        const ChildRun r = runs[size_t(s)]->wait(120s);
        ASSERT_EQ(r.status, 0) << r.err;
        // Results written while the server was down were delivered once it returned, without a
        // warning at the end of the run.
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << "the server was back before the end: " << r.err;
        expected[s] = JsonFacts(json::parse(r.out));
    }
    std::string error;
    auto db = OpenPostgres(url, error);
    ASSERT_TRUE(db) << error;
    // 2 stations × 16 drives: nothing lost and nothing written twice during the outage.
    EXPECT_EQ(*Query(*db, "SELECT count(*) FROM drives").rows[0][0], "32");
    EXPECT_EQ(*Query(*db, "SELECT count(*) FROM sessions").rows[0][0], "2");
    // min() is needed only because of GROUP BY; every drive in one session has the same station
    // folder.
    const auto sessions = Query(*db, "SELECT session_id, min(station_folder) FROM drives d JOIN sessions s ON "
                                     "s.id = d.session_id GROUP BY session_id");
    ASSERT_EQ(sessions.rows.size(), 2u);
    for (const auto& row : sessions.rows) {
        const int s = *row[1] == stations[0].string() ? 0 : 1;
        EXPECT_EQ(DbFacts(*db, "WHERE session_id = '" + *row[0] + "'"), expected[s]) << "station " << s;
    }
    const ChildRun listed = RunCli({"history", "--results", url, "--format", "csv"}, scratch_, "pg");
    // 33 lines: one header and 32 drives.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 33) << listed.out;
}

}  // namespace
}  // namespace nalor
