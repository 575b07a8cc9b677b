/*
 * Builds SELECT statements over the drives table from a ResultsFilter and runs them on either
 * engine through SqlConnection. WhereClause turns each filter field that is set into one
 * parameterised term, numbering the placeholders in the order their values are pushed. ListResults
 * returns the raw rows. YieldResults counts per port, day, result code or station, derives yield
 * and failure rate, and then MarkOutliers compares each group with all the others together.
 * OpenResultsReader comes first: it refuses any target whose schema version is not positive.
 */
#include "records/ResultsQuery.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "records/ResultsSchema.h"

namespace nalor {
namespace {

// " WHERE ..." with its parameters.
std::string WhereClause(const SqlConnection& db, const ResultsFilter& f, std::vector<SqlValue>& params) {
    // Each term's placeholder number is the parameter count right after its value is pushed. With
    // port and serial set, the clause on PostgreSQL is " WHERE port = $1 AND serial = $2".
    std::vector<std::string> terms;
    auto add = [&](const std::string& column, const std::string& op, std::string value) {
        params.push_back(std::move(value));
        terms.push_back(column + " " + op + " " + db.param(int(params.size())));
    };
    if (f.sinceMs) add("ended_at", ">=", std::to_string(*f.sinceMs));
    if (f.untilMs) add("ended_at", "<", std::to_string(*f.untilMs));
    if (f.port) add("port", "=", std::to_string(*f.port));
    if (!f.serial.empty()) add("serial", "=", f.serial);
    if (!f.verdict.empty()) add("verdict", "=", f.verdict);
    if (f.code) add("result_code", "=", std::to_string(*f.code));
    if (!f.station.empty()) add("station_id", "=", f.station);
    std::string sql;
    for (size_t i = 0; i < terms.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + terms[i];
    // PostgreSQL takes untyped parameters compared with integer columns as integers already.
    return sql;
}

// Null, non-numeric or out-of-range text counts as 0.
int64_t Number(const SqlValue& v) {
    if (!v) return 0;
    try {
        return std::stoll(*v);
    } catch (...) {
        return 0;
    }
}

}  // namespace

// Worked example: group A has 10 passed and 10 failed runs, a 50% failure rate, and group B has 90
// passed and 10 failed, a 10% rate. For A the others are B alone at 10 of 100, or 10%. Since 50 is
// at least twice 10 and 40 points above it, A is an outlier. B at 10% against A's 50% is not.
void MarkOutliers(std::vector<YieldGroup>& groups) {
    int64_t pass = 0, fail = 0;
    for (const YieldGroup& g : groups) {
        pass += g.pass;
        fail += g.fail;
    }
    for (YieldGroup& g : groups) {
        const int64_t runs = g.pass + g.fail;
        const int64_t otherRuns = pass + fail - runs;
        // A group below the run minimum is skipped, and so is a group when no other group has
        // counted runs, since there is nothing to compare it with.
        if (runs < kOutlierMinRuns || otherRuns <= 0) continue;
        const double rate = 100.0 * double(g.fail) / double(runs);
        const double others = 100.0 * double(fail - g.fail) / double(otherRuns);
        g.outlier = rate >= 2 * others && rate - others >= kOutlierMinPoints;
    }
}

std::unique_ptr<SqlConnection> OpenResultsReader(const std::string& target, std::string& error) {
    std::unique_ptr<SqlConnection> db;
    if (IsPostgresUrl(target)) {
        db = OpenPostgres(target, error);
    } else {
        std::error_code ec;
        // Only an existing regular file is handed to SQLite.
        if (!std::filesystem::is_regular_file(target, ec)) {
            error = "no results database at '" + target + "' (give --results FILE or a postgresql:// URL)";
            return nullptr;
        }
        db = OpenSqlite(target, true, error);
    }
    if (!db) return nullptr;
    std::string why;
    const int version = ResultsSchemaVersionOf(*db, why);
    // This catches a failed probe (-1) and also a database without schema_version or without rows
    // in it (0).
    if (version <= 0) {
        error = "'" + target + "' holds no results" + (why.empty() ? std::string() : ": " + why);
        return nullptr;
    }
    return db;
}

bool ListResults(SqlConnection& db, const ResultsFilter& filter, int64_t limit, SqlRows& out, std::string& error) {
    std::string sql = "SELECT ";
    bool first = true;
    for (const char* column : kResultsListColumns) {
        sql += (first ? "" : ", ") + std::string(column);
        first = false;
    }
    std::vector<SqlValue> params;
    // Sorting by id after ended_at keeps drives that ended in the same millisecond in a fixed
    // order.
    sql += " FROM drives" + WhereClause(db, filter, params) + " ORDER BY ended_at, id";
    if (limit > 0) sql += " LIMIT " + std::to_string(limit);
    return db.query(sql, params, out, error);
}

bool YieldResults(SqlConnection& db, const ResultsFilter& filter, YieldBy by, std::vector<YieldGroup>& out,
                  std::string& error) {
    const char* key = by == YieldBy::Port ? "port" : by == YieldBy::Day ? "day" : by == YieldBy::Code ? "result_code"
                                                                                                    : "station_id";
    std::vector<SqlValue> params;
    // drives counts every record of the group. pass and fail count only the outcomes 'pass' and
    // 'fail', so open-failed, stopped and not-run runs add to drives but not to the yield.
    const std::string sql = std::string("SELECT ") + key +
                            ", count(*), sum(CASE WHEN outcome = 'pass' THEN 1 ELSE 0 END), "
                            "sum(CASE WHEN outcome = 'fail' THEN 1 ELSE 0 END) FROM drives" +
                            WhereClause(db, filter, params) + " GROUP BY " + key + " ORDER BY " + key;
    SqlRows rows;
    if (!db.query(sql, params, rows, error)) return false;
    out.clear();
    for (const auto& row : rows.rows) {
        YieldGroup g;
        // A NULL group key, such as the result code of a run that was not judged, shows as "-".
        if (!row[0]) {
            g.key = "-";
        } else if (by == YieldBy::Code) {
            char text[24];
            // Result codes print in hex with at least two digits: 53 becomes "0x35".
            std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(Number(row[0])));
            g.key = text;
        } else {
            g.key = *row[0];
        }
        g.drives = Number(row[1]);
        g.pass = Number(row[2]);
        g.fail = Number(row[3]);
        const int64_t runs = g.pass + g.fail;
        // With 3 passed runs and 1 failed, yield is 75.0 and failure rate 25.0. A group with no
        // counted runs gets 0 for both.
        g.yield = runs != 0 ? 100.0 * double(g.pass) / double(runs) : 0.0;
        g.failureRate = runs != 0 ? 100.0 * double(g.fail) / double(runs) : 0.0;
        out.push_back(std::move(g));
    }
    MarkOutliers(out);
    return true;
}

}  // namespace nalor
