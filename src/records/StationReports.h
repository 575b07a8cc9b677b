#pragma once
// The production-information reports of one order: where they lie, the folders they need, and
// the one writer every port worker reports its run through. The writer serialises the reports'
// read-increment-write steps, so runs that end at the same moment all count.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "llf/StationContext.h"
#include "platform/Clock.h"
#include "platform/UiPort.h"
#include "records/ErrorCodeList.h"
#include "records/GeneralInfoReport.h"
#include "records/SummaryReport.h"

namespace nalor {

// "RDT" when the configuration's TEST_MODE is nonzero, else "MP".
std::string StationType(uint32_t testMode);

// <basePath>/<station type><bom>/<workOrder>
std::string OrderFolder(std::string_view basePath, uint32_t testMode, std::string_view bom,
                        std::string_view workOrder);

struct ReportPaths {
    std::string orderFolder;
    std::string summaryFile;     // <order>/Summary_<work order>.txt
    std::string generalInfoFile; // <order>/General_ICT_Info.txt
    std::string errorListFile;   // <order>/Error_ICT.txt
    std::string errorCodeList;   // <currentDir>/AP_ErrorCodeList.txt
};
ReportPaths MakeReportPaths(std::string_view orderFolder, std::string_view workOrder, std::string_view currentDir);

// Start-up in production-information mode: the station-type folder, the order folder and its
// log_history folder, each created when missing. Every folder that cannot be created is shown
// to the operator (its path, caption "Create Folder Failed!!!"), and start-up goes on. A BOM or
// work order that would leave its folder ('/', NUL, "." or "..") is refused the same way.
// False when any folder is missing afterwards.
bool CreateReportFolders(UiPort& ui, std::string_view basePath, uint32_t testMode, std::string_view bom,
                         std::string_view workOrder);

// The order values the general information prints, from the settings, the production
// information and the configuration.
GeneralInfoValues MakeOrderValues(const StationContext& station, uint32_t testMode);

// One finished run, as the port worker reports it.
struct RunReport {
    int32_t errorCode = 0;
    int portIndex = 0;
    std::string serial;
    std::string ramCodeText;       // the firmware box text at the end of the run
    uint32_t flashTypeNumber = 0;  // erase endurance from the system-area content
    RunReportValues::Snapshot values;  // StationContext::report.snapshot()
};

struct RunReportOutcome {
    bool summary = false;
    bool generalInfo = false;  // written for a pass
    bool errorList = false;    // written for a failure
};

class StationReports {
public:
    // order: the order fields of GeneralInfoValues (MakeOrderValues); its run values are ignored.
    StationReports(Clock& clock, ReportPaths paths, GeneralInfoValues order);
    StationReports(const StationReports&) = delete;
    StationReports& operator=(const StationReports&) = delete;

    const ReportPaths& paths() const { return paths_; }

    // Start-up: the three reports created where missing; existing ones keep their contents.
    // False when any of them is missing afterwards.
    bool Open();

    // After a run: the summary, then the general information for a pass or the error list for
    // a failure, as one step against every other port's report.
    RunReportOutcome ReportRun(const RunReport& run);

    // The summary's counts, read between two updates.
    SummaryCounts Counts() const;

private:
    Clock& clock_;
    const ReportPaths paths_;
    const GeneralInfoValues order_;
    mutable std::mutex mutex_;
};

}  // namespace nalor
