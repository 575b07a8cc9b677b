/*
 * Keeps the order's summary profile through ReportProfile. OpenSummary seeds a missing file.
 * UpdateSummary sets the end time, adds one to Pass or to the error counts, recomputes the yield
 * and saves. ReadSummaryCounts reads both counts back. Nothing here locks; StationReports calls
 * these functions under its mutex.
 */
#include "records/SummaryReport.h"

#include <cstdio>

#include "records/ReportProfile.h"

namespace nalor {

std::string ReportTimeStamp(const std::tm& at) {
    char text[64];
    // A zero return from strftime leaves the buffer's contents undefined, so an empty stamp is
    // returned instead.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &at) == 0) return std::string();
    return text;
}

std::string SummaryFileName(std::string_view workOrder) {
    std::string name = "Summary_";
    name += workOrder;
    return name + ".txt";
}

std::string SummaryYieldText(int64_t pass, int64_t errors) {
    const int64_t total = pass + errors;
    // With no runs the division is skipped. With 3 passes and 1 error, 300 / 4 gives "75.00 %".
    const float yield = total != 0 ? static_cast<float>(pass) * 100.0f / static_cast<float>(total) : 0.0f;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %%", static_cast<double>(yield));
    return text;
}

bool OpenSummary(const std::string& path, const std::tm& now) {
    ReportProfile summary(path);
    // An existing file keeps its counts, so a restarted station goes on counting.
    if (summary.exists()) return true;
    summary.set(kReportTimeSection, "Start Time", ReportTimeStamp(now));
    summary.setInt(kReportResultSection, "Pass", 0);
    summary.setInt(kReportResultSection, "TotalErrorCount", 0);
    return summary.save();
}

bool UpdateSummary(const std::string& path, const std::tm& now, int32_t errorCode) {
    ReportProfile summary(path);
    summary.set(kReportTimeSection, "End Time", ReportTimeStamp(now));
    // Counts are read back as 32-bit values; widened here so a garbled count cannot overflow.
    int64_t pass = summary.readInt(kReportResultSection, "Pass");
    int64_t errors = summary.readInt(kReportResultSection, "TotalErrorCount");
    if (errorCode != 0) {
        ++errors;
        summary.setInt(kReportResultSection, "TotalErrorCount", errors);
        char key[24];
        // %02X sets only a minimum width: code 0x1A gives "Err_0x1A", and code 0x105 gives
        // "Err_0x105".
        std::snprintf(key, sizeof key, "Err_0x%02X", static_cast<unsigned>(errorCode));
        summary.setInt(kSummaryErrorSection, key, int64_t(summary.readInt(kSummaryErrorSection, key)) + 1);
    } else {
        ++pass;
        summary.setInt(kReportResultSection, "Pass", pass);
    }
    summary.set(kReportResultSection, "Yield", SummaryYieldText(pass, errors));
    return summary.save();
}

SummaryCounts ReadSummaryCounts(const std::string& path) {
    ReportProfile summary(path);
    return {summary.readInt(kReportResultSection, "Pass"), summary.readInt(kReportResultSection, "TotalErrorCount")};
}

}  // namespace nalor
