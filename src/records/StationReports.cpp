/*
 * Works out where one order's reports lie, creates their folders at start-up, and gives every port
 * worker one writer for its finished run. MakeReportPaths and MakeOrderValues build what the
 * StationReports constructor keeps. Open creates any missing report; ReportRun then updates the
 * summary and either the general information or the error list. Open, ReportRun and Counts share
 * one mutex, so no report is read while another port is between its read and its write.
 */
#include "records/StationReports.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "records/ErrorListReport.h"
#include "records/RunLogFiles.h"

namespace nalor {

namespace fs = std::filesystem;

namespace {

// The two-character view is needed, since a plain "/\0" literal would end at the NUL and the
// search would look only for '/'.
bool IsPlainFolderName(std::string_view name) {
    return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && name != "." && name != "..";
}

// One level: the parent must exist already.
bool MakeFolder(UiPort& ui, const std::string& folder, bool nameAllowed) {
    // Creation errors stay in ec and are not thrown. Success is judged by looking again, so a
    // folder that already exists counts. A refused name skips creation and goes straight to the
    // message.
    std::error_code ec;
    if (nameAllowed && !fs::is_directory(folder, ec)) fs::create_directory(folder, ec);
    if (nameAllowed && fs::is_directory(folder, ec)) return true;
    ui.messageBox(folder, "Create Folder Failed!!!", MessageIcon::Exclamation);
    return false;
}

}  // namespace

std::string StationType(uint32_t testMode) { return testMode != 0 ? "RDT" : "MP"; }

std::string OrderFolder(std::string_view basePath, uint32_t testMode, std::string_view bom,
                        std::string_view workOrder) {
    // The station type and BOM are joined without a separator: test mode 0 and BOM "B1" give the
    // folder "MPB1".
    return JoinPath(JoinPath(basePath, StationType(testMode) + std::string(bom)), workOrder);
}

ReportPaths MakeReportPaths(std::string_view orderFolder, std::string_view workOrder, std::string_view currentDir) {
    ReportPaths paths;
    paths.orderFolder = std::string(orderFolder);
    paths.summaryFile = JoinPath(orderFolder, SummaryFileName(workOrder));
    paths.generalInfoFile = JoinPath(orderFolder, kGeneralInfoFileName);
    paths.errorListFile = JoinPath(orderFolder, kErrorListFileName);
    paths.errorCodeList = ErrorCodeListPath(currentDir);
    return paths;
}

bool CreateReportFolders(UiPort& ui, std::string_view basePath, uint32_t testMode, std::string_view bom,
                         std::string_view workOrder) {
    const bool bomOk = IsPlainFolderName(bom);
    // A refused BOM also refuses the order folder, which lies inside it. Both MakeFolder calls run
    // before ok is tested, so each refused or failed folder gets its own message.
    const bool orderOk = bomOk && IsPlainFolderName(workOrder);
    bool ok = MakeFolder(ui, JoinPath(basePath, StationType(testMode) + std::string(bom)), bomOk);
    ok = MakeFolder(ui, OrderFolder(basePath, testMode, bom, workOrder), orderOk) && ok;
    if (!orderOk) return false;
    return CreateLogHistoryFolder(ui, LogHistoryFolder(basePath, testMode, bom, workOrder)) && ok;
}

GeneralInfoValues MakeOrderValues(const StationContext& station, uint32_t testMode) {
    GeneralInfoValues order;
    order.stationType = StationType(testMode);
    order.workOrder = station.productionInfo.workOrder;
    order.bom = station.productionInfo.bom;
    order.stationVersionText = station.stationVersionText;
    return order;
}

StationReports::StationReports(Clock& clock, ReportPaths paths, GeneralInfoValues order)
    : clock_(clock), paths_(std::move(paths)), order_(std::move(order)) {}

bool StationReports::Open() {
    std::lock_guard lock(mutex_);
    const std::tm now = clock_.localTime();
    // ok stands right of &&, so every report is opened even after one fails.
    bool ok = OpenSummary(paths_.summaryFile, now);
    ok = OpenGeneralInfo(paths_.generalInfoFile, paths_.summaryFile) && ok;
    ok = OpenErrorList(paths_.errorListFile) && ok;
    return ok;
}

RunReportOutcome StationReports::ReportRun(const RunReport& run) {
    RunReportOutcome outcome;
    // Read outside the lock: it is the production line's file, not ours.
    const ErrorCodeList texts = run.errorCode != 0 ? ErrorCodeList::Load(paths_.errorCodeList) : ErrorCodeList();
    std::lock_guard lock(mutex_);
    const std::tm now = clock_.localTime();
    outcome.summary = UpdateSummary(paths_.summaryFile, now, run.errorCode);
    if (run.errorCode == 0) {
        // The run's values go into a copy, so order_ keeps only the order fields for the next run.
        GeneralInfoValues values = order_;
        values.ramCodeText = run.ramCodeText;
        values.flashTypeNumber = run.flashTypeNumber;
        values.run = run.values;
        outcome.generalInfo = UpdateGeneralInfo(paths_.generalInfoFile, paths_.summaryFile, values);
    } else {
        outcome.errorList = UpdateErrorList(paths_.errorListFile, texts, now, run.errorCode, run.portIndex, run.serial);
    }
    return outcome;
}

SummaryCounts StationReports::Counts() const {
    // This is the same lock as ReportRun's, so the counts are never read halfway through an
    // update.
    std::lock_guard lock(mutex_);
    return ReadSummaryCounts(paths_.summaryFile);
}

}  // namespace nalor
