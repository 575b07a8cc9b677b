#include "station/PortWorker.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "transport/ResultCodes.h"
#include "records/RecordFolders.h"
#include "records/RunLogFiles.h"
#include "records/StationReports.h"
#include "station/HandlerLink.h"
#include "station/PortResultText.h"
#include "transport/DeviceAccess.h"

namespace nalor {
namespace {

// Handler sockets exist for ports 0 to 11 only.
constexpr int kHandlerPorts = 12;

bool StartOne(StationCore& core, int port) {
    PortPresence& e = core.presence[size_t(port)];
    e.workerBusy = 1;
    e.portIndex = port;
    // The port's thread is the worker's: the worker is numbered on it and runs to its end.
    if (!core.threads.start(port, [&core, port] { PortWorker(core, port, core.threads.nextWorkerId()); })) {
        NALOR_TRACE(core.transport.trace, "[%d] worker cannot be started\n", port);
        e.workerBusy = 0;
        return false;
    }
    return true;
}

void CopyPath(char (&field)[kPathSize], const std::string& text) {
    const size_t n = text.size() < kPathSize - 1 ? text.size() : kPathSize - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, kPathSize - n);
}

std::string PortFolder(const StationCore& core, int port) {
    if (core.paths.runFolder[0] != '\0')
        return JoinPath(core.paths.runFolder, "PORT" + std::to_string(port + 1));
    return PortLogFolder(core.paths.workingFolder, core.context.productionInfo.pcId, port);
}

// Production-information mode: where the result files go.
std::string HistoryFolder(const StationCore& core, const ProductionConfig& config) {
    if (!core.logHistoryFolder.empty()) return core.logHistoryFolder;
    const ProductionInfo& info = core.context.productionInfo;
    return LogHistoryFolder(core.context.settings.basePath, config.testMode, info.bom, info.workOrder);
}

// The folders the port's run keeps its records in: the port's log folder, or in
// production-information mode the order folder and its log history folder; and the folder of
// the configuration file when the run saves the increased base serial there.
std::vector<std::string> RunRecordFolders(const StationCore& core, int port, const ProductionConfig& config) {
    std::vector<std::string> folders;
    if (core.context.settings.uiMode != 0) {
        const std::string history = HistoryFolder(core, config);
        const std::string order = std::filesystem::path(history).parent_path().string();
        if (!order.empty()) folders.push_back(order);
        folders.push_back(history);
    } else {
        folders.push_back(PortFolder(core, port));
    }
    const std::string own(config.ownPath, strnlen(config.ownPath, kPathSize));
    if (config.askSerial == 0 && config.incSerial != 0 && !own.empty()) {
        const std::string folder =
            std::filesystem::path(ResolvePath(core.context.stationFolder, own)).parent_path().string();
        folders.push_back(folder.empty() ? std::string(".") : folder);
    }
    return folders;
}

// "Port %d: not formatted, its record cannot be kept: <why>".
std::string NotFormattedText(int port, const std::string& problem) {
    return "Port " + std::to_string(port + 1) + ": not formatted, its record cannot be kept: " + problem;
}

// The drive's own serial after its run: with ASK_SERIAL the one entered for it, otherwise the
// one its run took from the base serial. "" when it has none: the run ended before the take,
// or the take failed (0x32) and left in the port's entry only the serial the drive would have
// got.
std::string DriveSerial(const StationCore& core, const ProductionConfig& config, int port, int32_t errorCode) {
    if (config.askSerial == 0 && errorCode == kErrSerialSave) return {};
    return core.config.portSerial(port);
}

// The run's records: the run log, or in production-information mode the result file and then
// the order's reports. A drive whose log or result file is not written (or not tried: keepLog
// clear, its folders failed the check before the run) does not pass: a pass becomes
// kErrRunLogLost before the reports count it; a failed drive keeps its own code. Returns the
// file written, "" when none.
std::string WriteRunRecords(StationCore& core, int port, const ProductionConfig& config, const std::string& runLog,
                            const std::string& serial, int32_t& errorCode, bool keepLog) {
    const StationSettings& settings = core.context.settings;
    LogFileWrite written;
    if (keepLog && settings.uiMode != 0)
        written = WriteResultFile(core.ui, settings.autoHandler == 1, HistoryFolder(core, config), runLog,
                                  errorCode == 0, serial);
    else if (keepLog)
        written = WritePortLog(core.ui, core.transport.clock, PortFolder(core, port), runLog);
    if (!written.written && errorCode == 0) errorCode = kErrRunLogLost;
    if (settings.uiMode != 0 && core.reports != nullptr) {
        RunReport report;
        report.errorCode = errorCode;
        report.portIndex = port;
        report.serial = serial;
        report.ramCodeText = core.firmwareText();
        report.flashTypeNumber = core.context.slcTable.eraseEndurance();
        report.values = core.context.report.snapshot();
        core.reports->ReportRun(report);
    }
    return written.written ? written.path : std::string();
}

// Starts a worker on every port with a drive that no worker holds, one after another, except
// where held(port, entry) keeps the port back. Returns how many started.
template <typename Held>
int StartPresentPorts(StationCore& core, Held held) {
    int started = 0;
    for (int n = 0; n < kPortCount && !core.stopping; ++n) {
        PortPresence& e = core.presence[size_t(n)];
        if (!e.present || e.workerBusy) continue;
        if (core.threads.active(n) || held(n, e)) {
            NALOR_TRACE(core.transport.trace, "thread %d is issued\n", n);
            continue;
        }
        if (!StartOne(core, n)) continue;
        ++started;
        core.transport.clock.sleepMs(kWorkerStartSpacingMs);
    }
    return started;
}

}  // namespace

int StartPortWorkers(StationCore& core) {
    return StartPresentPorts(core, [](int, PortPresence&) { return false; });
}

int StartHandlerPortWorkers(StationCore& core, uint16_t socketMask) {
    return StartPresentPorts(core, [&core, socketMask](int n, PortPresence& e) {
        const bool loaded = n < kHandlerPorts && (socketMask >> n & 1u) != 0;
        // Kept away from the scan until the drive leaves, as a started port would be.
        if (!loaded) e.workerBusy = 1;
        // The socket reads in test from now until its worker reports.
        if (loaded && core.handler != nullptr) core.handler->workerStarting(n);
        return !loaded;
    });
}

void PortWorker(StationCore& core, int port, uint32_t workerId) {
    if (port < 0 || port >= kPortCount) return;
    Transport& t = core.transport;
    PortSlot& s = core.slots[size_t(port)];
    PortBox& box = core.boxes[size_t(port)];
    PortPresence& e = core.presence[size_t(port)];
    PortRunRecord record;
    record.port = port;

    if (core.stopping) {
        record.outcome = PortOutcome::Stopped;
        core.records.store(record, false);
        return;
    }

    // Open the drive. A drive that cannot be opened stays busy until it is unplugged.
    s.deviceHandle = OpenDevice(t, s);
    if (s.deviceHandle == kInvalidHandle) {
        box.setState(PORT_FAIL);
        record.outcome = PortOutcome::OpenFailed;
        record.statusText = box.statusText();
        core.records.store(record, false);
        // A serial entered for this drive is not the next one's.
        core.config.setPortSerial(port, "");
        // The handler waits for a result from every socket it loaded; without one it would
        // poll this socket as in test for ever.
        if (core.handlerMode()) core.handler->reportResult(port, kErrFirmware);
        return;
    }
    NALOR_TRACE(t.trace, "[%d] create handle = 0x%x\n", port, unsigned(s.deviceHandle));

    // The port box follows the run; the record names the configuration the serials are saved to.
    s.progressBar = &box.progress();
    s.statusBox = &box.status();
    s.portIndex = port;
    // The drive has no serial until its run takes one (with ASK_SERIAL, the one entered for it
    // when it became ready): nothing of an earlier drive on the port names its log or files.
    const std::string selected = core.selectedConfigPath();
    core.config.update([&selected, port](ProductionConfig& c) {
        CopyPath(c.ownPath, selected);
        if (c.askSerial == 0) SetSerialField(c.portSerial[port], "");
    });
    e.inTest = 1;
    box.setState(PORT_RUNNING);

    // The run works on a copy of the record as it is now. A drive whose record could not be
    // kept is not formatted: it fails at once, before it takes a serial.
    const ProductionConfig config = core.config.snapshot();
    std::string runLog;
    const std::string recordProblem = RecordFoldersProblem(RunRecordFolders(core, port, config), true);
    if (recordProblem.empty()) {
        LlfEnv env{t, core.ui, core.context};
        core.runLlf(env, s, config, runLog);
    } else {
        NALOR_TRACE(t.trace, "[%d] not formatted: %s\n", port, recordProblem.c_str());
        core.ui.messageBox(NotFormattedText(port, recordProblem), "", MessageIcon::Exclamation);
        s.errorCode = kErrRunLogLost;
        s.errorLocation = kNoErrorLocation;
        s.maxLba = 0;
    }

    // Abandoned for a retry: the scan treats the drive as newly attached.
    if (s.errorCode == kErrRetry) {
        NALOR_TRACE(t.trace, "[%d] close handle = 0x%x\n", port, unsigned(s.deviceHandle));
        CloseDevice(t, s.deviceHandle);
        box.setStatus("Waiting ...");
        box.setState(PORT_WAITING);
        record.outcome = PortOutcome::Retry;
        record.errorCode = s.errorCode;
        record.errorLocation = s.errorLocation;
        record.statusText = "Waiting ...";
        core.records.store(record, false);
        // The slot goes back to the scan here; nothing below touches it.
        e.workerBusy = 0;
        NALOR_TRACE(t.trace, "[%d] end, th = 0x%x\n", port, unsigned(workerId));
        e.inTest = 0;
        return;
    }

    // The drive's own serial: its log ends with it and its records are filed under it.
    const std::string serial = DriveSerial(core, config, port, s.errorCode);
    if (!serial.empty()) runLog += kRunLogSerialLine + serial;

    // Records first: a drive whose record is lost does not pass. A run the station's stop cut
    // short is no verdict on the drive; it is shown, not recorded or counted.
    const bool stopped = core.stopping;
    if (!stopped)
        record.logFile = WriteRunRecords(core, port, config, runLog, serial, s.errorCode, recordProblem.empty());

    // The verdict on the port box, and the yield.
    const bool passed = s.errorCode == 0;
    const bool selfTest = IsSelfTestMode(config.testMode);
    const std::string text = passed ? PassText(selfTest, serial, s.maxLba)
                                    : FailText(selfTest, s.errorCode, s.errorLocation, s.packageType);
    box.setStatus(text);
    box.setState(passed ? PORT_PASS : PORT_FAIL);
    if (!stopped) core.yield.CountRun(passed);

    // Icon, result label and the port's run record.
    box.setIcon(passed ? PortIcon::Pass : PortIcon::Fail);
    const std::string label = ResultLabel(s.errorCode);
    box.setResultLabel(label);

    record.outcome = stopped ? PortOutcome::Stopped : (passed ? PortOutcome::Passed : PortOutcome::Failed);
    record.errorCode = s.errorCode;
    record.errorLocation = s.errorLocation;
    record.packageType = s.packageType;
    record.maxLba = s.maxLba;
    record.serial = serial;
    record.statusText = text;
    record.resultLabel = label;
    core.records.store(record, !stopped);
    // The serial was this drive's; the next drive on the port starts without it.
    core.config.setPortSerial(port, "");

    // The handler clears inTest itself, so that a status query never sees the run
    // ended without its result. The handle stays open until the drive leaves.
    if (core.handlerMode() && !stopped)
        core.handler->reportResult(port, s.errorCode);
    else
        e.inTest = 0;
}

}  // namespace nalor
