// The results database's cost: a 16-drive station run with the 250 us latency model with and
// without the store (nalor-cli run as the station runs it), and history yield by port over a
// million records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "records/ResultsQuery.h"
#include "records/ResultsSchema.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

// nalor-cli next to the bench's own folder (build/bench/nalor-bench -> build/nalor-cli).
fs::path CliPath() {
    // If the link cannot be read, ec is set and self is empty, so the result is just the relative
    // name "nalor-cli".
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "nalor-cli";
}

fs::path FreshStation(const std::string& name) {
    const fs::path station = fs::temp_directory_path() / ("nalor-results-bench-" + name);
    // Removing the folder first means each benchmark starts from a station with no leftover
    // results; the name keeps the none, sqlite and postgresql folders apart.
    fs::remove_all(station);
    fs::create_directories(station);
    const fs::path examples = fs::path(NALOR_SOURCE_DIR) / "examples";
    // Copies each of these five example items recursively; no error_code is passed, so a missing
    // item throws.
    for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
        fs::copy(examples / item, station / item, fs::copy_options::recursive);
    return station;
}

// results: "none", "sqlite", or a PostgreSQL URL from NALOR_BENCH_PG_URL (skipped without it).
void BM_StationRun(benchmark::State& state, const char* results) {
    std::string target = results;
    // "sqlite" becomes the file name results.sqlite for --results, while "none" passes through
    // unchanged.
    if (target == "sqlite") target = "results.sqlite";
    if (target == "postgresql") {
        const char* url = std::getenv("NALOR_BENCH_PG_URL");
        if (url == nullptr) {
            state.SkipWithError("set NALOR_BENCH_PG_URL to a postgresql:// URL (e.g. a local socket server)");
            return;
        }
        target = url;
    }
    if (!fs::exists(CliPath())) {
        state.SkipWithError("nalor-cli is not built next to the bench");
        return;
    }
    // The folder is named after the capture argument, not the resolved target, so a PostgreSQL URL
    // never becomes part of a path.
    const fs::path station = FreshStation(results);
    // Every path and the target are single-quoted for the shell, and all output is discarded, so
    // only the exit status is judged.
    const std::string command = "'" + CliPath().string() + "' run --station '" + station.string() +
                                "' --sim 16 --once --sim-latency-us 250 --results '" + target + "' >/dev/null 2>&1";
    for (auto _ : state) {
        const int rc = std::system(command.c_str());
        // system returns -1 when no shell could be started; otherwise WEXITSTATUS yields the CLI's
        // own exit code, and any nonzero code marks the benchmark as failed.
        if (rc == -1 || WEXITSTATUS(rc) != 0) state.SkipWithError("the run did not pass");
    }
    // All iterations share this one station folder, so the second and third runs start with the
    // first run's results already stored.
    fs::remove_all(station);
}
// Real time is used because the work happens in a child process, which this process's CPU timer
// does not see.
BENCHMARK_CAPTURE(BM_StationRun, none, "none")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StationRun, sqlite, "sqlite")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StationRun, postgresql, "postgresql")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A million drives on 16 ports over 100 days, one port failing more than the others.
void FillMillion(SqlConnection& db) {
    std::string error;
    if (!MigrateResults(db, error)) throw std::runtime_error(error);
    // Wrapping the whole insert in one transaction commits the million rows together rather than
    // one row at a time.
    db.exec("BEGIN", error);
    db.exec("INSERT INTO sessions (id, station_id, started_at) VALUES ('bench', 'line-1', 0)", error);
    // The rows take i = 1..1000000 from the recursive count, and port is 1 + i % 16. When i % 16 =
    // 6 (port 7), the drive also fails if i % 7 = 0, on top of every 23rd drive failing. For
    // example, i = 70 gives port 7 and fails. Timestamps step 8640 ms per drive, which is 8.64e9
    // ms or 100 days over all rows.
    db.exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO drives (id, session_id, sequence, station_id, port, serial, outcome, verdict, result_code, ended_at, day)
SELECT 'bench-' || i, 'bench', i, 'line-1', 1 + i % 16, 'SN' || i,
       CASE WHEN i % 23 = 0 OR (i % 16 = 6 AND i % 7 = 0) THEN 'fail' ELSE 'pass' END,
       CASE WHEN i % 23 = 0 OR (i % 16 = 6 AND i % 7 = 0) THEN 'fail' ELSE 'pass' END,
       CASE WHEN i % 23 = 0 OR (i % 16 = 6 AND i % 7 = 0) THEN 53 ELSE 0 END,
       1765600000000 + i * 8640, printf('2026-%02d-%02d', 1 + (i / 100000) % 12, 1 + (i / 4000) % 28) FROM n)",
            error);
    db.exec("COMMIT", error);
    // error is checked only here, after COMMIT, so it reflects whatever the exec calls above left
    // in it.
    if (!error.empty()) throw std::runtime_error(error);
}

void BM_HistoryYieldByPort(benchmark::State& state) {
    const fs::path file = fs::temp_directory_path() / "nalor-results-bench-million.sqlite";
    std::string error;
    // The database is filled only when the file is absent, so later runs reuse the million rows
    // and skip the fill.
    if (!fs::exists(file)) {
        auto db = OpenSqlite(file.string(), false, error);
        FillMillion(*db);
    }
    // Queries go through a separate reader opened on the finished file.
    auto db = OpenResultsReader(file.string(), error);
    if (!db) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t groups = 0;
    for (auto _ : state) {
        std::vector<YieldGroup> out;
        YieldResults(*db, {}, YieldBy::Port, out, error);
        groups = out.size();
    }
    // groups holds the group count from the last iteration only.
    state.counters["groups"] = double(groups);
}
BENCHMARK(BM_HistoryYieldByPort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nalor
