#pragma once
// Summary_<work order>.txt: pass and error counts of the order, the errors per code, the yield
// and the first and last report times. A profile file, kept across restarts of the station.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace nalor {

inline constexpr const char* kReportTimeSection = "Time";
inline constexpr const char* kReportResultSection = "Result";
inline constexpr const char* kSummaryErrorSection = "ErrorList";

struct SummaryCounts {
    int32_t pass = 0;
    int32_t totalErrorCount = 0;
};

// "%Y-%m-%d %H:%M:%S"
std::string ReportTimeStamp(const std::tm& at);

// "Summary_<workOrder>.txt"
std::string SummaryFileName(std::string_view workOrder);

// Open: a missing summary gets [Time] "Start Time" and [Result] "Pass" = "TotalErrorCount" = 0.
// An existing one is left as it is. False when the file is missing afterwards.
bool OpenSummary(const std::string& path, const std::tm& now);

// Update after a run: "End Time", then Pass + 1 for code 0, or TotalErrorCount + 1 and
// [ErrorList] "Err_0x%02X" + 1, then "Yield" = "%.2f %%". False when the file could not be
// read or written.
bool UpdateSummary(const std::string& path, const std::tm& now, int32_t errorCode);

// Pass and TotalErrorCount; a missing file or key reads as 0.
SummaryCounts ReadSummaryCounts(const std::string& path);

// "%.2f %%" of pass x 100 / (pass + errors) in single precision; "0.00 %" with no runs.
std::string SummaryYieldText(int64_t pass, int64_t errors);

}  // namespace nalor
