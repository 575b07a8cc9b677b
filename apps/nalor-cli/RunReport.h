#pragma once
// The JSON document of `nalor-cli run --json`: the station, every drive of the session in the
// order the runs ended (a second Start adds rows), the yield, the messages and how it ended.
#include <string>
#include <vector>

#include "RunDisplay.h"
#include "station/StationSession.h"

namespace nalor::cli {

inline constexpr int kRunReportSchema = 2;

// The rows of the result table and the JSON: every run of the session but the abandoned
// attempts (0x88) the drive's next run stands for.
std::vector<PortResultRow> SessionRows(const std::vector<PortRunRecord>& history);

// 3 when a run was stopped, 1 when a drive did not pass, 0 otherwise.
int SessionExitCode(const std::vector<PortResultRow>& rows);

// STATION_ID, or the host name when it is not set.
std::string StationId(const StationSettings& settings);

std::string JsonReport(const StationSession& session, const std::vector<PortResultRow>& rows,
                       const std::vector<std::string>& messages, const char* endedBy, int exitCode);

}  // namespace nalor::cli
