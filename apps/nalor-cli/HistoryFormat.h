#pragma once
// What nalor-cli history prints: the drives as a table, CSV or JSON, and the yield groups.
#include <string>
#include <vector>

#include "HistoryOptions.h"
#include "records/ResultsQuery.h"
#include "records/ResultsSql.h"

namespace nalor::cli {

std::string FormatHistory(const SqlRows& rows, HistoryFormat format);
// The groups, then (table) the totals as the station's yield line.
std::string FormatYield(const std::vector<YieldGroup>& groups, YieldBy by, HistoryFormat format);

}  // namespace nalor::cli
