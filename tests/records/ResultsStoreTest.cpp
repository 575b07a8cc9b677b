/*
 * Checks the local SQLite results store. MigrateResults sets up or checks a file's schema, and
 * WriteResultsEntry stores one entry with its session and stage times; writing the same entry
 * again adds no rows. ResultsWriter commits pushed entries in the order they were queued,
 * including what is still queued when it is destroyed. OpenResultsReader, ListResults,
 * YieldResults and MarkOutliers read the history back, filter it and judge yield per group.
 */
#include <gtest/gtest.h>

#include <thread>

#include "config/ConfigTestTemp.h"
#include "records/ResultsQuery.h"
#include "records/ResultsSchema.h"
#include "records/ResultsWriter.h"
#include "records/ResultsTestEntries.h"

namespace nalor {
namespace {

using testing::FreshTestFolder;
using testing::TestEntry;
using testing::TestSession;

// Returns the first column of the first row as text, or an empty string when there is no row or
// that value is NULL.
std::string Scalar(SqlConnection& db, const std::string& sql) {
    SqlRows rows;
    std::string error;
    EXPECT_TRUE(db.query(sql, {}, rows, error)) << error;
    return rows.rows.empty() || !rows.rows[0][0] ? std::string() : *rows.rows[0][0];
}

// Opens the file and brings its schema up to date, failing the test on either error.
std::unique_ptr<SqlConnection> Fresh(const std::string& path) {
    std::string error;
    auto db = OpenSqlite(path, false, error);
    EXPECT_TRUE(db) << error;
    EXPECT_TRUE(MigrateResults(*db, error)) << error;
    return db;
}

TEST(ResultsStore, AnEntryIsWrittenOnceWithItsSessionAndStagesHoweverOftenItComes) {
    const auto path = (FreshTestFolder() / "results.sqlite").string();
    auto db = Fresh(path);
    // The store runs in WAL journal mode.
    EXPECT_EQ(Scalar(*db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Scalar(*db, "SELECT max(version) FROM schema_version"), std::to_string(kResultsSchemaVersion));
    const ResultsSession session = TestSession("line-1");
    std::string error;
    ResultsEntry entry = TestEntry(session, 1, 3, "fail", 0x35);
    entry.drive.location = "BE_0, CH_1, CE_0";
    // The same entry written three times still makes one drive row. Two entries with three stage
    // times each give 6 stage rows.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteResultsEntry(*db, entry, false, error)) << error;
    ASSERT_TRUE(WriteResultsEntry(*db, TestEntry(session, 2, 4, "stopped"), false, error)) << error;
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM drives"), "2");
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM sessions"), "1");
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM stage_times"), "6");
    // 0x35 is stored as the integer 53.
    EXPECT_EQ(Scalar(*db, "SELECT result_code FROM drives WHERE sequence = 1"), "53");
    // A run that was not judged has no result code.
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM drives WHERE sequence = 2 AND result_code IS NULL"), "1");
    EXPECT_EQ(Scalar(*db, "SELECT location FROM drives WHERE sequence = 1"), "BE_0, CH_1, CE_0");

    // Reopened, the file migrates nothing and keeps its entries.
    db.reset();
    db = Fresh(path);
    // A single version row means the reopen found the schema current and migrated nothing.
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM schema_version"), "1");
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM drives"), "2");
}

TEST(ResultsStore, ADatabaseOfANewerVersionOrNoneAtAllIsRefusedWithTheReason) {
    const auto folder = FreshTestFolder();
    const auto path = (folder / "results.sqlite").string();
    {
        auto db = Fresh(path);
        std::string error;
        // Marks the file with schema version 99, a version the code does not recognise.
        ASSERT_TRUE(db->exec("INSERT INTO schema_version VALUES (99)", error)) << error;
    }
    std::string error;
    auto db = OpenSqlite(path, false, error);
    ASSERT_TRUE(db);
    EXPECT_FALSE(MigrateResults(*db, error));
    EXPECT_NE(error.find("schema version 99"), std::string::npos) << error;
    // The writer refuses the same file as well.
    EXPECT_FALSE(ResultsWriter::Open({path, ""}, error));

    testing::WriteBytes(folder / "notes.txt", "not a database at all, just text that is long enough to matter");
    // A file that is not a database is refused, and the error names the file.
    EXPECT_FALSE(OpenResultsReader((folder / "notes.txt").string(), error));
    EXPECT_NE(error.find("notes.txt"), std::string::npos) << error;
    EXPECT_FALSE(OpenResultsReader((folder / "missing.sqlite").string(), error));
    EXPECT_NE(error.find("no results database at"), std::string::npos) << error;
}

TEST(ResultsStore, TheWriterCommitsEveryEntryInTheOrderTheyWereQueued) {
    const auto path = (FreshTestFolder() / "results.sqlite").string();
    const ResultsSession session = TestSession("line-2");
    constexpr int kThreads = 8, kEach = 15;
    std::string error;
    {
        auto writer = ResultsWriter::Open({path, ""}, error);
        ASSERT_TRUE(writer) << error;
        std::atomic<uint64_t> sequence{0};
        std::mutex order;  // the push order is the sequence order
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    std::lock_guard lock(order);
                    // Holding the lock across both the increment and the push makes the push order
                    // the same as the sequence order.
                    writer->push(TestEntry(session, ++sequence, t + 1, i % 5 == 0 ? "fail" : "pass"));
                }
            });
        for (auto& th : threads) th.join();
        // The destructor writes what is still queued.
    }
    auto db = Fresh(path);
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM drives"), std::to_string(kThreads * kEach));
    SqlRows rows;
    // Rows in insert order must read 1 to 120, so the writer kept the queue's order and lost
    // nothing.
    ASSERT_TRUE(db->query("SELECT sequence FROM drives ORDER BY rowid", {}, rows, error));
    for (size_t i = 0; i < rows.rows.size(); ++i) ASSERT_EQ(*rows.rows[i][0], std::to_string(i + 1));
    EXPECT_EQ(Scalar(*db, "PRAGMA integrity_check"), "ok");
}

TEST(ResultsStore, HistoryFiltersAndYieldGroupsCountAsTheStationDoes) {
    const auto path = (FreshTestFolder() / "results.sqlite").string();
    {
        auto db = Fresh(path);
        std::string error;
        const ResultsSession a = TestSession("line-a"), b = TestSession("line-b");
        uint64_t seq = 0;
        // Port 7 fails 6 of 12; the other ports 1 of 12 each.
        for (int port = 1; port <= 8; ++port)
            for (int i = 0; i < 12; ++i) {
                // Port 7 fails at even i, 6 of 12 runs. Each other port fails only at i = 0, which
                // gives 13 failures in all.
                const bool fails = port == 7 ? i % 2 == 0 : i == 0;
                ++seq;
                // Odd ports go to session a and even ports to session b, so line-b holds ports 2,
                // 4, 6 and 8: 48 entries.
                ASSERT_TRUE(WriteResultsEntry(*db, TestEntry(port % 2 ? a : b, seq, port, fails ? "fail" : "pass",
                                                             port == 7 ? 0x35 : 0x21),
                                              false, error))
                    << error;
            }
        // A stopped run on port 2 brings the total to 97 entries.
        ASSERT_TRUE(WriteResultsEntry(*db, TestEntry(a, ++seq, 2, "stopped"), false, error));
    }
    std::string error;
    auto db = OpenResultsReader(path, error);
    ASSERT_TRUE(db) << error;

    std::vector<YieldGroup> groups;
    ASSERT_TRUE(YieldResults(*db, {}, YieldBy::Port, groups, error)) << error;
    ASSERT_EQ(groups.size(), 8u);
    for (const YieldGroup& g : groups) {
        // Only port 7 is marked: its 50 % yield compares with about 92 % for the other ports
        // together.
        EXPECT_EQ(g.outlier, g.key == "7") << g.key;
        EXPECT_EQ(g.drives, g.key == "2" ? 13 : 12) << g.key;  // a stopped run is on record, not counted
        EXPECT_EQ(g.pass + g.fail, 12) << g.key;
    }
    // Groups come ordered by port, so index 6 is port 7, with 6 of 12 passing.
    EXPECT_DOUBLE_EQ(groups[6].yield, 50.0);

    struct Case {
        const char* what;
        ResultsFilter filter;
        size_t drives;
    };
    ResultsFilter port7, fails, code35, stationB, serial, window;
    port7.port = 7;
    fails.verdict = "fail";
    // Code 0x35 matches 6 entries, which are only port 7's failures.
    code35.code = 0x35;
    stationB.station = "line-b";
    serial.serial = "SN5";
    window.sinceMs = TestSession("x").startedAtMs + 10 * 1000;  // sequences 10..
    window.untilMs = TestSession("x").startedAtMs + 20 * 1000;  // ..19
    const Case cases[] = {{"all", {}, 97},          {"port", port7, 12},      {"verdict", fails, 13},
                          {"code", code35, 6},      {"station", stationB, 48}, {"serial", serial, 1},
                          {"time window", window, 10}};
    for (const Case& c : cases) {
        SqlRows rows;
        ASSERT_TRUE(ListResults(*db, c.filter, 0, rows, error)) << error;
        EXPECT_EQ(rows.rows.size(), c.drives) << c.what;
    }
    SqlRows limited;
    // A limit of 5 returns 5 rows; the limit of 0 used above returned every row.
    ASSERT_TRUE(ListResults(*db, {}, 5, limited, error));
    EXPECT_EQ(limited.rows.size(), 5u);
}

// A group is marked when it has enough runs and its failure rate is both at least twice the
// others' and at least 10 points above it. Both bounds hold on equality: the second case is 20 %
// against 10 %. The third case has a 56 % rate but only 9 runs, which is too few.
TEST(ResultsStore, AnOutlierNeedsEnoughRunsAndAFailureRateFarAboveTheOthers) {
    struct Case {
        const char* what;
        int64_t pass, fail;              // the group under test
        int64_t otherPass, otherFail;    // all the other groups together
        bool outlier;
    };
    const Case cases[] = {
        {"three times and 20 points above", 14, 6, 90, 10, true},  // 30 % against 10 %
        {"exactly twice and 10 points above", 16, 4, 90, 10, true},
        {"too few runs", 4, 5, 90, 10, false},
        {"above but not twice", 17, 3, 90, 10, false},              // 15 % against 10 %
        {"twice but not 10 points above", 92, 8, 96, 4, false},     // 8 % against 4 %
        {"as the others", 18, 2, 90, 10, false},
    };
    for (const Case& c : cases) {
        std::vector<YieldGroup> groups(2);
        groups[0].pass = c.pass;
        groups[0].fail = c.fail;
        groups[1].pass = c.otherPass;
        groups[1].fail = c.otherFail;
        // MarkOutliers sets outlier in place on each group.
        MarkOutliers(groups);
        EXPECT_EQ(groups[0].outlier, c.outlier) << c.what;
        // In every case the second group's failure rate is never above the first's, so it is never
        // marked.
        EXPECT_FALSE(groups[1].outlier) << c.what;
    }
}

}  // namespace
}  // namespace nalor
