// The line's server: stations forward their entries from their local files to one PostgreSQL
// server, which may go away and come back.
#include <gtest/gtest.h>

#include <thread>

#include "config/ConfigTestTemp.h"
#include "records/ResultsQuery.h"
#include "records/ResultsSchema.h"
#include "records/ResultsTestEntries.h"
#include "records/ResultsWriter.h"
#include "support/PgServer.h"

namespace nalor {
namespace {

using testing::FreshTestFolder;
using testing::PgServer;
using testing::TestEntry;
using testing::TestSession;

std::string Scalar(SqlConnection& db, const std::string& sql) {
    SqlRows rows;
    std::string error;
    EXPECT_TRUE(db.query(sql, {}, rows, error)) << error;
    return rows.rows.empty() || !rows.rows[0][0] ? std::string() : *rows.rows[0][0];
}

// One server for the suite (initdb takes a while), a database per test.
class ResultsPostgres : public ::testing::Test {
public:
    static void SetUpTestSuite() { server_ = new PgServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

protected:
    static PgServer* server_;
};
PgServer* ResultsPostgres::server_ = nullptr;

TEST_F(ResultsPostgres, TwoStationsLoseAndDoubleNothingWhileTheServerGoesAwayAndComesBack) {
    PgServer& server = *server_;
    NALOR_REQUIRE_PG(server);
    ASSERT_TRUE(server.createDatabase("line2"));
    const auto folder = FreshTestFolder();
    constexpr int kEach = 60;
    std::string error;
    const ResultsSession sessions[2] = {TestSession("line-1"), TestSession("line-2")};
    {
        std::unique_ptr<ResultsWriter> writers[2];
        for (int s = 0; s < 2; ++s) {
            ResultsTarget target{(folder / ("station" + std::to_string(s) + ".sqlite")).string(), server.url("line2")};
            target.retryInterval = std::chrono::milliseconds(50);
            target.forwardGrace = std::chrono::milliseconds(100);
            writers[s] = ResultsWriter::Open(target, error);
            ASSERT_TRUE(writers[s]) << error;
        }
        std::thread stations[2];
        for (int s = 0; s < 2; ++s)
            stations[s] = std::thread([&, s] {
                for (int i = 1; i <= kEach; ++i) {
                    // A push never waits for the server, up or down.
                    const auto before = std::chrono::steady_clock::now();
                    writers[s]->push(TestEntry(sessions[s], uint64_t(i), 1 + i % 16, i % 7 ? "pass" : "fail"));
                    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(server.stop());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (auto& t : stations) t.join();
        // The stations wrote everything locally while the server was away.
        for (auto& w : writers) {
            w->flushLocal();
            EXPECT_EQ(w->committed(), uint64_t(kEach));
            EXPECT_FALSE(w->flushServer(std::chrono::milliseconds(100)));
        }
        ASSERT_TRUE(server.start());
        for (auto& w : writers) EXPECT_TRUE(w->flushServer(std::chrono::seconds(20))) << w->lastError();
    }
    auto db = OpenPostgres(server.url("line2"), error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM drives"), std::to_string(2 * kEach));
    EXPECT_EQ(Scalar(*db, "SELECT count(DISTINCT id) FROM drives"), std::to_string(2 * kEach));
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM sessions"), "2");
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM stage_times"), std::to_string(2 * kEach * 3));
    for (int s = 0; s < 2; ++s) {
        // In order: each station's sequences arrived one after the other. Each record is one
        // transaction, so the inserting transaction's id (xmin) gives the order of arrival; the
        // rows' places in the table (ctid) do not, as the server reuses the room of aborted ones.
        SqlRows rows;
        ASSERT_TRUE(db->query("SELECT sequence FROM drives WHERE station_id = $1 ORDER BY xmin::text::bigint",
                              {sessions[s].stationId}, rows, error));
        for (size_t i = 0; i < rows.rows.size(); ++i) EXPECT_EQ(*rows.rows[i][0], std::to_string(i + 1));
    }
    // history reads the server as it reads a file.
    auto reader = OpenResultsReader(server.url("line2"), error);
    ASSERT_TRUE(reader) << error;
    std::vector<YieldGroup> groups;
    ASSERT_TRUE(YieldResults(*reader, {}, YieldBy::Station, groups, error)) << error;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].key, "line-1");
    EXPECT_EQ(groups[0].pass + groups[0].fail, kEach);
    ResultsFilter port3;
    port3.port = 3;
    SqlRows listed;
    ASSERT_TRUE(ListResults(*reader, port3, 0, listed, error)) << error;
    EXPECT_EQ(listed.rows.size(), 8u);  // i = 2, 18, 34, 50 on each station
}

TEST_F(ResultsPostgres, EntriesLeftInTheOutboxAtExitArriveAfterTheStationStartsAgain) {
    PgServer& server = *server_;
    NALOR_REQUIRE_PG(server);
    ASSERT_TRUE(server.createDatabase("restart"));
    ASSERT_TRUE(server.stop());
    const auto local = (FreshTestFolder() / "results.sqlite").string();
    const ResultsSession session = TestSession("line-3");
    std::string error;
    ResultsTarget target{local, server.url("restart")};
    target.forwardGrace = std::chrono::milliseconds(50);
    {
        auto writer = ResultsWriter::Open(target, error);
        ASSERT_TRUE(writer) << error;
        for (uint64_t i = 1; i <= 5; ++i) writer->push(TestEntry(session, i, 1, "pass"));
    }
    {
        auto db = OpenSqlite(local, true, error);
        ASSERT_TRUE(db);
        EXPECT_EQ(OutboxSize(*db), 5);
    }
    ASSERT_TRUE(server.start());
    {
        auto writer = ResultsWriter::Open(target, error);
        ASSERT_TRUE(writer) << error;
        EXPECT_TRUE(writer->flushServer(std::chrono::seconds(20))) << writer->lastError();
        EXPECT_EQ(writer->forwarded(), 5u);
    }
    auto db = OpenPostgres(server.url("restart"), error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM drives"), "5");
}

}  // namespace
}  // namespace nalor
