#pragma once
// The options of nalor-cli history and history yield, parsed and checked.
#include <cstdint>
#include <string>
#include <vector>

#include "records/ResultsQuery.h"

namespace nalor::cli {

enum class HistoryFormat { Table, Csv, Json };

struct HistoryOptions {
    bool yield = false;  // history yield
    std::string results = "results.sqlite";  // --results FILE|URL
    ResultsFilter filter;
    YieldBy by = YieldBy::Port;
    HistoryFormat format = HistoryFormat::Table;
    int64_t limit = 0;  // --limit N; 0 = all
    bool help = false;
    bool version = false;
};

// False with a one-line reason for an unknown option, a missing or bad value or one given twice.
bool ParseHistoryOptions(const std::vector<std::string>& args, HistoryOptions& options, std::string& error);
// "2026-12-13", "2026-12-13T08:05" or "2026-12-13 08:05:03" in local time; a date alone is the
// start of the day, or with endOfDay the start of the next one. False when it does not parse.
bool ParseLocalTime(const std::string& text, bool endOfDay, int64_t& epochMs);

const char* HistoryHelpText();
const char* HistoryYieldHelpText();

}  // namespace nalor::cli
