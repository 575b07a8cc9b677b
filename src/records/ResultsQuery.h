#pragma once
// Reading the results database back: the drives that match a filter, and yield per group (port,
// day, result code or station) with the groups whose failure rate stands out. SQLite and
// PostgreSQL alike.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/ResultsSql.h"

namespace nalor {

struct ResultsFilter {
    std::optional<int64_t> sinceMs;  // ended at or after
    std::optional<int64_t> untilMs;  // ended before
    std::optional<int> port;         // 1..16
    std::string serial;
    std::string verdict;             // "pass", "fail", "error"
    std::optional<int64_t> code;     // the result code
    std::string station;             // the station id
};

// The columns listed, in order.
inline constexpr const char* kResultsListColumns[] = {
    "ended_at", "station_id", "port", "serial", "outcome", "verdict", "result_code", "result_text", "location",
    "seconds", "error_text", "model", "firmware_version", "max_lba", "flash_id", "stage_reached", "id"};

enum class YieldBy { Port, Day, Code, Station };

struct YieldGroup {
    std::string key;  // "3", "2026-12-13", "0x35", "line-3"; "-" for drives without a code
    int64_t drives = 0;  // every record of the group
    int64_t pass = 0, fail = 0;  // the runs counted in the yield (passed, failed)
    double yield = 0;    // pass * 100 / (pass + fail); 0 when nothing counted
    double failureRate = 0;
    bool outlier = false;
};

// The outlier rule: a group with at least kOutlierMinRuns counted runs whose failure rate is at
// least twice that of all the other groups together and at least kOutlierMinPoints percentage
// points above it.
inline constexpr int64_t kOutlierMinRuns = 10;
inline constexpr double kOutlierMinPoints = 10.0;
void MarkOutliers(std::vector<YieldGroup>& groups);

// The database at target: a postgresql:// URL, or a SQLite file opened read-only. nullptr with
// what to fix; also for a file that is not a results database.
std::unique_ptr<SqlConnection> OpenResultsReader(const std::string& target, std::string& error);

// The matching drives, oldest first (at most limit when limit > 0), with kResultsListColumns.
bool ListResults(SqlConnection& db, const ResultsFilter& filter, int64_t limit, SqlRows& out, std::string& error);
bool YieldResults(SqlConnection& db, const ResultsFilter& filter, YieldBy by, std::vector<YieldGroup>& out,
                  std::string& error);

}  // namespace nalor
