#include "station/PortWorker.h"

#include <cstring>
#include <string>

#include "transport/ResultCodes.h"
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

// The run log, or in production-information mode the result file and the reports.
// Returns the file written, "" when none could be.
std::string WriteRunRecords(StationCore& core, int port, const ProductionConfig& config, const std::string& runLog,
                            bool passed, const std::string& serial, int32_t errorCode) {
    const StationSettings& settings = core.context.settings;
    LogFileWrite written;
    if (settings.uiMode != 0) {
        const ProductionInfo& info = core.context.productionInfo;
        const std::string folder = core.logHistoryFolder.empty()
                                       ? LogHistoryFolder(settings.basePath, config.testMode, info.bom, info.workOrder)
                                       : core.logHistoryFolder;
        written = WriteResultFile(core.ui, settings.autoHandler == 1, folder, runLog, passed, serial);
        if (core.reports != nullptr) {
            RunReport report;
            report.errorCode = errorCode;
            report.portIndex = port;
            report.serial = serial;
            report.ramCodeText = core.firmwareText();
            report.flashTypeNumber = core.context.slcTable.eraseEndurance();
            report.values = core.context.report.snapshot();
            core.reports->ReportRun(report);
        }
    } else {
        written = WritePortLog(core.ui, core.transport.clock, PortFolder(core, port), runLog);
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
    return StartPresentPorts(core, [socketMask](int n, PortPresence& e) {
        const bool loaded = n < kHandlerPorts && (socketMask >> n & 1u) != 0;
        // Kept away from the scan until the drive leaves, as a started port would be.
        if (!loaded) e.workerBusy = 1;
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
    const std::string selected = core.selectedConfigPath();
    core.config.update([&selected](ProductionConfig& c) { CopyPath(c.ownPath, selected); });
    e.inTest = 1;
    box.setState(PORT_RUNNING);

    // The run works on a copy of the record as it is now.
    const ProductionConfig config = core.config.snapshot();
    std::string runLog;
    LlfEnv env{t, core.ui, core.context};
    core.runLlf(env, s, config, runLog);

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

    // The verdict on the port box.
    const bool passed = s.errorCode == 0;
    const bool selfTest = IsSelfTestMode(config.testMode);
    const std::string serial = core.config.portSerial(port);
    const std::string text = passed ? PassText(selfTest, serial, s.maxLba)
                                    : FailText(selfTest, s.errorCode, s.errorLocation, s.packageType);
    box.setStatus(text);
    box.setState(passed ? PORT_PASS : PORT_FAIL);

    // Records and yield. A run the station's stop cut short is no verdict on the drive; it is
    // shown, not counted.
    const bool stopped = core.stopping;
    if (!stopped) {
        record.logFile = WriteRunRecords(core, port, config, runLog, passed, serial, s.errorCode);
        core.yield.CountRun(passed);
    }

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

    // The handler clears inTest itself, so that a status query never sees the run
    // ended without its result. The handle stays open until the drive leaves.
    if (core.handlerMode() && !stopped)
        core.handler->reportResult(port, s.errorCode);
    else
        e.inTest = 0;
}

}  // namespace nalor
