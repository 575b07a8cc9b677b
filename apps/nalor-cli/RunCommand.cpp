// nalor-cli run: the production station without a window, on simulated drives or on the
// computer's own USB ports.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "RunDevices.h"
#include "RunDisplay.h"
#include "RunEvents.h"
#include "RunJson.h"
#include "RunReport.h"
#include "RunOptions.h"
#include "RunSignals.h"
#include "RunUi.h"
#include "platform/Clock.h"
#include "platform/LinuxScsiBackend.h"
#include "platform/Trace.h"
#include "records/ResultsWriter.h"
#include "station/HandlerLink.h"
#include "station/Station.h"
#include "station/StationSession.h"
#include "station/StationStartup.h"
#include "usb/UsbEnumeration.h"

namespace nalor::cli {
namespace {

constexpr uint32_t kMonitorTickMs = 100;
constexpr auto kStopWait = std::chrono::milliseconds(5000);
constexpr auto kStopWaitLonger = std::chrono::milliseconds(60000);
// A drive abandoned for a retry is started again this many times before --once gives up on it.
constexpr int kMaxRetryStarts = 3;
constexpr int kPassesBeforeStart = 2;

int SetupError(RunUi& ui, const std::string& error) {
    for (const std::string& line : ui.takeLines()) std::fprintf(stderr, "%s\n", line.c_str());
    std::fprintf(stderr, "run: %s\n", error.c_str());
    return kExitUsage;
}

BoxSnapshots Boxes(const Station& station) {
    BoxSnapshots boxes;
    for (int i = 0; i < kPortCount; ++i) boxes[size_t(i)] = station.box(i);
    return boxes;
}

bool Finished(PortOutcome outcome) {
    return outcome == PortOutcome::Passed || outcome == PortOutcome::Failed || outcome == PortOutcome::OpenFailed ||
           outcome == PortOutcome::NotRun;
}

// --sim-swap: the operator takes out every simulated drive that has a result and, once the
// station has seen the port empty, plugs in a new one with the same profile.
class SimSwapper {
public:
    SimSwapper(RunDevices& devices, const SimProfileChoice& profiles) : devices_(devices), profiles_(profiles) {}

    void observe(const Station& station, uint32_t nowMs, std::vector<std::string>& notes) {
        const auto records = station.results();
        for (int p = 0; p < kPortCount; ++p) {
            const size_t i = size_t(p);
            const PortRunRecord& r = records[i];
            if (r.endedWorkers != seen_[i] && r.outcome != PortOutcome::Retry && r.outcome != PortOutcome::None) {
                seen_[i] = r.endedWorkers;
                if (devices_.unplugSimDrive(p + 1)) pluggedAt_[i] = nowMs + kSwapDelayMs;
            }
            if (pluggedAt_[i] != 0 && int32_t(nowMs - pluggedAt_[i]) >= 0) {
                pluggedAt_[i] = 0;
                std::string error;
                if (!devices_.plugSimDrive(p + 1, profiles_.forPort(p + 1), error))
                    notes.push_back("run: port " + std::to_string(p + 1) + ": no new drive: " + error);
            }
        }
    }

private:
    // Longer than a scan interval, so that the station sees the port empty in between.
    static constexpr uint32_t kSwapDelayMs = 2000;
    RunDevices& devices_;
    const SimProfileChoice& profiles_;
    std::array<uint32_t, kPortCount> seen_{};
    std::array<uint32_t, kPortCount> pluggedAt_{};
};

// Follows the ports' runs: which ports --once waits for, and the retried drives.
struct RunWatch {
    std::array<bool, kPortCount> waitedFor{};
    std::array<uint32_t, kPortCount> endedSeen{};
    std::array<int, kPortCount> retries{};

    // One look at the station; true when a retried drive needs Start again.
    bool observe(const Station& station) {
        bool startAgain = false;
        const auto records = station.results();
        for (int p = 0; p < kPortCount; ++p) {
            const size_t i = size_t(p);
            const PortRunRecord& r = records[i];
            if (r.endedWorkers == endedSeen[i]) continue;
            endedSeen[i] = r.endedWorkers;
            if (r.outcome == PortOutcome::Retry && waitedFor[i] && retries[i] < kMaxRetryStarts) {
                ++retries[i];
                startAgain = true;
            }
        }
        return startAgain;
    }

    // Every waited-for port has a result, gave up retrying, or lost its drive.
    bool allDone(const Station& station) const {
        const auto records = station.results();
        for (int p = 0; p < kPortCount; ++p) {
            const size_t i = size_t(p);
            if (!waitedFor[i]) continue;
            const PortRunRecord& r = records[i];
            if (Finished(r.outcome) && !station.core().threads.active(p)) continue;
            if (r.outcome == PortOutcome::Retry && retries[i] >= kMaxRetryStarts) continue;
            const bool gone = station.core().presence[i].present.load() == 0;
            if (gone && !station.core().threads.active(p)) continue;
            return false;
        }
        return true;
    }
};

bool UseAnsi(std::FILE* out, bool trace) {
    if (trace || !isatty(fileno(out))) return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string(term) != "dumb";
}

int RunRun(const std::vector<std::string>& args) {
    RunOptions o;
    std::string error;
    if (!ParseRunOptions(args, o, error)) return UsageError("run", error);
    if (o.help) {
        std::fputs(RunHelpText(), stdout);
        return kExitOk;
    }
    if (o.version) return PrintVersion("run");

    RunUi ui;
    if (!o.serialsFile.empty()) ui.useSerialList(o.serialsFile);
    NullTrace quiet;
    StreamTrace loud(stderr);
    TraceSink& trace = o.trace ? static_cast<TraceSink&>(loud) : quiet;
    RealClock clock;
    StationSession session(clock, trace, ui);
    SessionOptions options;
    options.stationFolder = o.station;
    options.portMode = o.portMode;
    options.startAtOnce = o.start;
    options.orderGiven = o.orderGiven();
    options.order = ProductionInfo{o.workOrder, o.bom, o.weeklyCode, ""};
    options.results = o.results;
    options.resultsFromSettings = !o.resultsGiven;
    EventStream events;
    if (!o.eventsFile.empty()) {
        if (!events.open(o.eventsFile, error)) return SetupError(ui, error);
        options.events = &events;
    }
    if (std::string failed = session.open(options); !failed.empty()) {
        // The order data comes from the command line here.
        if (session.startup().settings.uiMode != 0 || o.orderGiven()) {
            const bool orderProblem = failed.find("work order") != std::string::npos;
            if (orderProblem) failed += " (--work-order, --bom and --weekly-code)";
        }
        return SetupError(ui, failed);
    }
    const StationStartupState& st = session.startup();
    // What the loaders tolerated; --strict refuses to run on it.
    for (const std::string& warning : st.warnings) std::fprintf(stderr, "run: warning: %s\n", warning.c_str());
    if (o.strict && !st.warnings.empty())
        return SetupError(ui, "refusing to start: " + std::to_string(st.warnings.size()) +
                                  " warning(s) about the station's files (--strict)");

    // A drive never runs without the serial number it needs: from the terminal or the list.
    const bool terminalInput = isatty(STDIN_FILENO) != 0;
    if (std::string problem = SerialSourceProblem(session.config().askSerial != 0, terminalInput, o.serialsFile);
        !problem.empty())
        return SetupError(ui, problem);

    RunDevices devices;
    const bool made = o.real ? MakeRealDevices(devices, error)
                             : MakeSimDevices(o.simDrives, o.simProfile, o.simLatencyUs, session.portMode(), devices, error);
    if (!made) return SetupError(ui, error);

    std::FILE* live = o.json ? stderr : stdout;
    LiveDisplay display(live, UseAnsi(live, o.trace));
    if (o.serialsFile.empty() && terminalInput) ui.useTerminal(display, STDIN_FILENO);
    std::vector<std::string> notices;
    if (std::string failed = session.begin(*devices.tree, *devices.scsi, notices); !failed.empty())
        return SetupError(ui, failed);
    for (const std::string& notice : notices) display.printAbove({"run: " + notice});
    Station& station = session.station();
    HandlerLink* handler = session.handler();
    InstallRunSignals();
    display.setStartHint(StartHint(long(getpid()), handler != nullptr));

    display.printAbove({st.stationTitle, "Configuration: " + st.selectedConfigPath, "Firmware:" + st.firmwareVersionText});
    RunWatch watch;
    // Drives show as attached before the operator presses Start: the first pass numbers the
    // ports, the second finds the drives on them.
    for (int pass = 0; pass < kPassesBeforeStart; ++pass) station.scanPass();
    // Start: every drive present now is formatted, and --once waits for it. A station that
    // cannot keep the records of the runs refuses Start: the reason comes back and no drive
    // starts.
    auto pressStart = [&]() -> std::string {
        const std::string nothingToDo = StartNothingToDo(Boxes(station));
        const StationSnapshot now = session.snapshot();
        std::string refused;
        session.pressStart({}, &refused);
        if (!refused.empty()) return refused;
        for (int i = 0; i < kPortCount; ++i) {
            if (now.present[size_t(i)]) watch.waitedFor[size_t(i)] = true;
        }
        if (!nothingToDo.empty()) display.printAbove({"run: " + nothingToDo});
        return {};
    };
    auto showRefusal = [&](const std::string& refused) { display.printAbove({"run: Start refused: " + refused}); };
    if (o.start) {
        if (std::string refused = pressStart(); !refused.empty()) return SetupError(ui, refused);
    }
    if (!station.start()) return SetupError(ui, "the scan thread cannot be started");

    const char* endedBy = "signal";
    // Every message of the run, for the JSON result; the live display shows each as it comes.
    std::vector<std::string> messages;
    auto showMessages = [&] {
        const std::vector<std::string> lines = ui.takeLines();
        display.printAbove(lines);
        messages.insert(messages.end(), lines.begin(), lines.end());
    };
    SimSwapper swapper(devices, o.simProfile);
    for (;;) {
        const uint32_t now = clock.tickMs();
        if (o.simSwap) {
            std::vector<std::string> notes;
            swapper.observe(station, now, notes);
            display.printAbove(notes);
        }
        if (watch.observe(station)) {
            // A retried drive is started again; refused, it is given up.
            std::string refused;
            session.pressStart({}, &refused);
            if (!refused.empty()) {
                showRefusal(refused);
                watch.retries.fill(kMaxRetryStarts);
            }
        }
        if (TakeStartSignal()) {
            display.printAbove({"run: Start pressed (SIGUSR1)"});
            if (std::string refused = pressStart(); !refused.empty()) showRefusal(refused);
        }
        showMessages();
        display.update(Boxes(station), station.results(), now);
        if (StopSignalled()) break;
        // The handler asks the station to close. Refused while a port is in test: the request is
        // dropped, not kept for when the runs end; the handler asks again.
        if (handler && handler->takeCloseRequest()) {
            if (!station.anyInTest()) {
                endedBy = "handler";
                break;
            }
            display.printAbove({"run: the handler's close request is refused: a port is in test"});
        }
        if (o.once && watch.allDone(station)) {
            endedBy = "once";
            break;
        }
        clock.sleepMs(kMonitorTickMs);
    }

    if (!session.stop(kStopWait)) {
        display.printAbove({"run: waiting for the port workers to end"});
        session.stop(kStopWaitLonger);
    }
    watch.observe(station);
    display.update(Boxes(station), station.results(), clock.tickMs(), true);
    showMessages();

    const std::vector<PortResultRow> rows = SessionRows(station.runHistory());
    int exitCode = SessionExitCode(rows);
    // Every record queued so far is committed before the results are shown.
    if (ResultsWriter* results = session.results()) {
        results->flushLocal();
        if (!results->lastError().empty()) std::fprintf(stderr, "run: warning: %s\n", results->lastError().c_str());
    }
    if (events.healthy() == false) {
        std::fprintf(stderr, "run: %s\n", events.error().c_str());
        if (exitCode == kExitOk) exitCode = kExitFail;
    }
    if (o.json) {
        std::printf("%s\n", JsonReport(session, rows, messages, endedBy, exitCode).c_str());
    } else {
        std::printf("\n%s\n%s\n", FormatResultTable(rows).c_str(), FormatYieldLine(FormatYieldTexts(station.yield())).c_str());
    }
    std::fflush(stdout);
    return exitCode;
}

RegisterCommand reg{"run", "run the production station without a window (simulated or real drives)", &RunRun};

}  // namespace
}  // namespace nalor::cli
