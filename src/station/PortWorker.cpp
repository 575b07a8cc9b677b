#include "station/PortWorker.h"

#include <cstdio>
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
#include "transport/LinkFaults.h"
#include "platform/ErrnoName.h"
#include "station/RunVerdict.h"
#include "station/StageTracker.h"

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
// the order's reports (not for a run the station's stop cut short). A drive whose log or result
// file is not written (or not tried: keepLog
// clear, its folders failed the check before the run) does not pass: a pass becomes
// kErrRunLogLost before the reports count it; a failed drive keeps its own code. Returns the
// file written, "" when none.
std::string WriteRunRecords(StationCore& core, int port, const ProductionConfig& config, const std::string& runLog,
                            const std::string& serial, int32_t& errorCode, bool keepLog, bool stopped) {
    const StationSettings& settings = core.context.settings;
    LogFileWrite written;
    if (keepLog && settings.uiMode != 0)
        written = WriteResultFile(core.ui, settings.autoHandler == 1, HistoryFolder(core, config), runLog,
                                  errorCode == 0 && !stopped, serial);
    else if (keepLog)
        written = WritePortLog(core.ui, core.transport.clock, PortFolder(core, port), runLog);
    if (stopped) return written.written ? written.path : std::string();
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

constexpr const char* kStoppedText = "stopped by operator";

StationEvent RunEvent(StationEventKind kind, const PortRunRecord& record) {
    StationEvent event;
    event.kind = kind;
    event.port = record.port;
    event.sequence = record.sequence;
    return event;
}

// The run's end: the record is stored (counted or not) and its terminal event sent.
void EndRecord(StationCore& core, PortRunRecord& record, bool counted) {
    record.endedAtMs = core.transport.clock.epochMs();
    core.records.store(record, counted);
    const StationEventKind kind = record.outcome == PortOutcome::Passed    ? StationEventKind::Passed
                                  : record.outcome == PortOutcome::Stopped ? StationEventKind::Stopped
                                                                           : StationEventKind::Failed;
    StationEvent event = RunEvent(kind, record);
    event.serial = record.serial;
    event.resultCode = record.errorCode;
    event.verdict = record.verdict;
    event.errorText = record.errorText;
    core.emitEvent(std::move(event));
}

// "\r\nSCSI sense: key 0x3, ASC 0x11, ASCQ 0x00"
std::string SenseLine(const LinkFaultNotes& notes) {
    char line[64];
    std::snprintf(line, sizeof line, "\r\nSCSI sense: key 0x%X, ASC 0x%02X, ASCQ 0x%02X", unsigned(notes.senseKey),
                  unsigned(notes.asc), unsigned(notes.ascq));
    return line;
}

// With ASK_SERIAL, a drive nobody entered a serial for (the prompt was stopped, or a front end
// had no serial to give) is not formatted: it would leave the station without its serial.
void NotRun(StationCore& core, int port, PortRunRecord& record) {
    PortBox& box = core.boxes[size_t(port)];
    NALOR_TRACE(core.transport.trace, "[%d] not formatted: no serial number was entered\n", port);
    box.setStatus("No Serial Number !\r\nNot formatted");
    box.setState(PORT_FAIL);
    box.setIcon(PortIcon::Fail);
    record.outcome = PortOutcome::NotRun;
    record.verdict = Verdict::Error;
    record.errorText = "no serial number was entered for the drive: it was not formatted";
    record.statusText = box.statusText();
    EndRecord(core, record, false);
    if (core.handlerMode())
        core.handler->reportResult(port, kErrFirmware);
    else
        core.presence[size_t(port)].inTest = 0;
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
    record.sequence = core.records.nextSequence();
    record.devicePath = std::string(s.devicePath, strnlen(s.devicePath, sizeof s.devicePath));
    record.usbPath = std::string(s.usbLocation, strnlen(s.usbLocation, sizeof s.usbLocation));
    record.startedAtMs = t.clock.epochMs();
    ResetLinkFaults();
    {
        StationEvent started = RunEvent(StationEventKind::Started, record);
        started.serial = core.config.portSerial(port);
        started.devicePath = record.devicePath;
        core.emitEvent(std::move(started));
    }

    if (core.stopping) {
        record.outcome = PortOutcome::Stopped;
        record.verdict = Verdict::Error;
        record.errorText = kStoppedText;
        EndRecord(core, record, false);
        return;
    }

    // Open the drive. A drive that cannot be opened stays busy until it is unplugged.
    s.deviceHandle = OpenDevice(t, s);
    if (s.deviceHandle == kInvalidHandle) {
        box.setState(PORT_FAIL);
        record.outcome = PortOutcome::OpenFailed;
        record.statusText = box.statusText();
        const LinkFaultNotes notes = CurrentLinkFaults();
        record.link = LinkFaultOf(notes, notes.osError != 0 ? t.scsi.errorText(notes.osError) : std::string());
        record.verdict = Verdict::Error;
        record.errorText = "the drive cannot be opened" +
                           (notes.osError != 0 ? ": " + record.link.osErrorText + " (" + ErrnoName(notes.osError) + ")"
                                               : std::string());
        // A serial entered for this drive is not the next one's.
        core.config.setPortSerial(port, "");
        EndRecord(core, record, false);
        // The handler waits for a result from every socket it loaded; without one it would
        // poll this socket as in test for ever.
        if (core.handlerMode()) core.handler->reportResult(port, kErrFirmware);
        return;
    }
    NALOR_TRACE(t.trace, "[%d] create handle = 0x%x\n", port, unsigned(s.deviceHandle));

    // The port box follows the run; stage changes go to the event sink on the way. The record
    // names the configuration the serials are saved to.
    StageTracker stages(box.progress(), [&core, &record](const char* stage) {
        StationEvent event = RunEvent(StationEventKind::Stage, record);
        event.stage = stage;
        core.emitEvent(std::move(event));
    });
    s.progressBar = &stages;
    s.statusBox = &box.status();
    s.portIndex = port;
    ClearRunFacts(s);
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
    // kept is not formatted: it fails at once, before it takes a serial. With ASK_SERIAL a drive
    // nobody entered a serial for is not formatted either: it would leave without one.
    const ProductionConfig config = core.config.snapshot();
    std::string runLog;
    const std::string recordProblem = RecordFoldersProblem(RunRecordFolders(core, port, config), true);
    const bool serialMissing = config.askSerial != 0 && core.config.portSerial(port).empty();
    if (serialMissing) {
        s.progressBar = &box.progress();
        NotRun(core, port, record);
        return;
    }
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
    s.progressBar = &box.progress();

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
        record.verdict = Verdict::Error;
        record.errorText = "abandoned for a retry: the drive is formatted again";
        EndRecord(core, record, false);
        // The slot goes back to the scan here; nothing below touches it.
        e.workerBusy = 0;
        NALOR_TRACE(t.trace, "[%d] end, th = 0x%x\n", port, unsigned(workerId));
        e.inTest = 0;
        return;
    }

    // Whose the result is: the drive's, or the station's, the link's or the operator's.
    const bool stopped = core.stopping;
    const LinkFaultNotes notes = CurrentLinkFaults();
    const std::string osErrorText = notes.osError != 0 ? t.scsi.errorText(notes.osError) : std::string();
    RunFacts facts;
    facts.errorCode = s.errorCode;
    facts.stopped = stopped;
    facts.link = notes;
    facts.osErrorText = osErrorText;
    facts.missingFile = MissingRunFile(config, core.context.stationFolder, s.errorCode);
    RunJudgement judgement = JudgeRun(facts);

    // The drive's own serial: its log ends with it and its records are filed under it. A run
    // that did not end on the drive's account says why in its log.
    const std::string serial = DriveSerial(core, config, port, s.errorCode);
    if (judgement.verdict == Verdict::Error) runLog += "\r\n" + judgement.errorText;
    if (notes.hasSense && judgement.verdict == Verdict::Error) runLog += SenseLine(notes);
    if (stopped)
        runLog += "\r\nSerial number " + (serial.empty() ? std::string("(none)") : serial) +
                  (s.systemAreaWritten ? " reached the drive" : " did not reach the drive");
    if (!serial.empty()) runLog += kRunLogSerialLine + serial;

    // Records first: a drive whose record is lost does not pass. A run the station's stop cut
    // short is no verdict on the drive: its log is kept, but it is neither reported nor counted.
    const int32_t codeBefore = s.errorCode;
    record.logFile =
        WriteRunRecords(core, port, config, runLog, serial, s.errorCode, recordProblem.empty(), stopped);
    if (s.errorCode != codeBefore) judgement = {Verdict::Error, "the drive's log or result file cannot be written"};

    // The verdict on the port box, and the yield.
    const bool passed = s.errorCode == 0 && !stopped;
    const bool selfTest = IsSelfTestMode(config.testMode);
    const std::string text = stopped  ? std::string("Stopped by operator")
                             : passed ? PassText(selfTest, serial, s.maxLba)
                                      : FailText(selfTest, s.errorCode, s.errorLocation, s.packageType);
    box.setStatus(text);
    box.setState(passed ? PORT_PASS : PORT_FAIL);
    if (!stopped) core.yield.CountRun(passed);

    // Icon, result label and the port's run record.
    box.setIcon(passed ? PortIcon::Pass : PortIcon::Fail);
    const std::string label = stopped ? std::string() : ResultLabel(s.errorCode);
    box.setResultLabel(label);

    record.outcome = stopped ? PortOutcome::Stopped : (passed ? PortOutcome::Passed : PortOutcome::Failed);
    record.errorCode = s.errorCode;
    record.errorLocation = s.errorLocation;
    record.packageType = s.packageType;
    record.maxLba = s.maxLba;
    record.serial = serial;
    record.statusText = text;
    record.resultLabel = label;
    record.verdict = judgement.verdict;
    record.errorText = judgement.errorText;
    record.link = LinkFaultOf(notes, osErrorText);
    if (passed) record.link.hasSense = false;
    record.serialReachedDrive = s.systemAreaWritten && !serial.empty();
    EndRecord(core, record, !stopped);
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
