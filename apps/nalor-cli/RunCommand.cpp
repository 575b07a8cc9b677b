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
#include "RunJson.h"
#include "RunOptions.h"
#include "RunSignals.h"
#include "RunUi.h"
#include "platform/Clock.h"
#include "platform/LinuxScsiBackend.h"
#include "platform/Trace.h"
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

int Usage(const std::string& error) {
    std::fprintf(stderr, "run: %s\nRun 'nalor-cli run --help' for the options.\n", error.c_str());
    return kExitUsage;
}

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
    return outcome == PortOutcome::Passed || outcome == PortOutcome::Failed || outcome == PortOutcome::OpenFailed;
}

// Follows the ports' runs for the table: when each began and ended, and which ports --once
// waits for.
struct RunWatch {
    std::array<bool, kPortCount> waitedFor{};
    std::array<uint32_t, kPortCount> endedSeen{};
    std::array<int, kPortCount> retries{};
    std::array<bool, kPortCount> running{};
    std::array<uint32_t, kPortCount> startMs{};
    std::array<bool, kPortCount> timed{};
    std::array<double, kPortCount> seconds{};

    // One look at the station; true when a retried drive needs Start again.
    bool observe(const Station& station, uint32_t nowMs) {
        bool startAgain = false;
        const auto records = station.results();
        for (int p = 0; p < kPortCount; ++p) {
            const size_t i = size_t(p);
            if (station.core().threads.active(p) && !running[i]) {
                running[i] = true;
                startMs[i] = nowMs;
            }
            const PortRunRecord& r = records[i];
            if (r.endedWorkers == endedSeen[i]) continue;
            endedSeen[i] = r.endedWorkers;
            if (running[i] && Finished(r.outcome)) {
                timed[i] = true;
                seconds[i] = double(nowMs - startMs[i]) / 1000.0;
            }
            running[i] = false;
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

std::vector<PortResultRow> ResultRows(const Station& station, const RunWatch& watch) {
    std::vector<PortResultRow> rows;
    const auto records = station.results();
    for (int p = 0; p < kPortCount; ++p) {
        const size_t i = size_t(p);
        if (!watch.waitedFor[i] && records[i].outcome == PortOutcome::None) continue;
        rows.push_back({p, records[i], watch.timed[i], watch.seconds[i]});
    }
    return rows;
}

// 0 when every listed port passed, 1 otherwise.
int ResultExitCode(const std::vector<PortResultRow>& rows) {
    for (const PortResultRow& row : rows) {
        if (row.record.outcome != PortOutcome::Passed) return kExitFail;
    }
    return kExitOk;
}

std::string JsonReport(const StationSession& session, const std::vector<PortResultRow>& rows,
                       const std::vector<std::string>& messages, const char* endedBy, int exitCode) {
    const StationStartupState& st = session.startup();
    const Station& station = session.station();
    JsonWriter j;
    j.beginObject();
    j.key("station").value(st.paths.workingFolder);
    j.key("title").value(st.stationTitle);
    j.key("configuration").value(st.selectedConfigPath);
    j.key("firmware").value(st.firmwareVersionText);
    j.key("portMode").value(session.portMode());
    j.key("productionInfo").beginObject();
    j.key("workOrder").value(st.productionInfo.workOrder);
    j.key("bom").value(st.productionInfo.bom);
    j.key("weeklyCode").value(st.productionInfo.weeklyCode);
    j.key("pcId").value(st.productionInfo.pcId);
    j.endObject();
    j.key("ports").beginArray();
    for (const PortResultRow& row : rows) {
        const PortRunRecord& r = row.record;
        const bool judged = r.outcome == PortOutcome::Passed || r.outcome == PortOutcome::Failed;
        j.beginObject();
        j.key("port").value(row.port + 1);
        j.key("serial").value(r.serial);
        j.key("outcome").value(PortOutcomeName(r.outcome));
        j.key("resultCode");
        if (judged)
            j.value(int64_t(r.errorCode));
        else
            j.null();
        j.key("result").value(ResultText(r));
        j.key("location");
        if (LocationText(r) == "-") {
            j.null();
        } else {
            const ErrorLocation at = DecodeErrorLocation(r.errorLocation);
            j.beginObject();
            j.key("be").value(unsigned(at.be)).key("channel").value(unsigned(at.channel));
            j.key("ce").value(unsigned(at.ce)).key("text").value(LocationText(r));
            j.endObject();
        }
        j.key("maxLba").value(uint64_t(r.maxLba));
        j.key("diskSize").value(DiskSizeText(r.maxLba));
        j.key("seconds");
        if (row.timed)
            j.value(row.seconds, 1);
        else
            j.null();
        j.key("logFile").value(r.logFile);
        j.key("status").value(r.statusText);
        j.endObject();
    }
    j.endArray();
    const YieldSnapshot y = station.yield();
    j.key("yield").beginObject();
    j.key("pass").value(int64_t(y.pass)).key("fail").value(int64_t(y.fail));
    j.key("yield").value(double(y.yield), 2).key("count").value(int64_t(y.count));
    j.key("line").value(FormatYieldLine(FormatYieldTexts(y)));
    j.endObject();
    j.key("messages").beginArray();
    for (const std::string& m : messages) j.value(m);
    j.endArray();
    j.key("endedBy").value(endedBy);
    j.key("exitCode").value(exitCode);
    j.endObject();
    return j.text();
}

bool UseAnsi(std::FILE* out, bool trace) {
    if (trace || !isatty(fileno(out))) return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string(term) != "dumb";
}

int RunRun(const std::vector<std::string>& args) {
    RunOptions o;
    std::string error;
    if (!ParseRunOptions(args, o, error)) return Usage(error);
    if (o.help) {
        std::fputs(RunHelpText(), stdout);
        return kExitOk;
    }

    RunUi ui;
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
    if (std::string failed = session.open(options); !failed.empty()) {
        // The order data comes from the command line here.
        if (session.startup().settings.uiMode != 0 || o.orderGiven()) {
            const bool orderProblem = failed.find("work order") != std::string::npos;
            if (orderProblem) failed += " (--work-order, --bom and --weekly-code)";
        }
        return SetupError(ui, failed);
    }
    const StationStartupState& st = session.startup();

    RunDevices devices;
    const bool made = o.real ? MakeRealDevices(devices, error)
                             : MakeSimDevices(o.simDrives, o.simProfile, o.simLatencyUs, session.portMode(), devices, error);
    if (!made) return SetupError(ui, error);

    std::FILE* live = o.json ? stderr : stdout;
    LiveDisplay display(live, UseAnsi(live, o.trace));
    std::vector<std::string> notices;
    if (std::string failed = session.begin(*devices.tree, *devices.scsi, notices); !failed.empty())
        return SetupError(ui, failed);
    for (const std::string& notice : notices) display.printAbove({"run: " + notice});
    Station& station = session.station();
    HandlerLink* handler = session.handler();
    InstallRunSignals();

    display.printAbove({st.stationTitle, "Configuration: " + st.selectedConfigPath, "Firmware:" + st.firmwareVersionText});
    RunWatch watch;
    // Drives show as attached before the operator presses Start: the first pass numbers the
    // ports, the second finds the drives on them.
    for (int pass = 0; pass < kPassesBeforeStart; ++pass) station.scanPass();
    // Start: every drive present now is formatted, and --once waits for it. A station that
    // cannot keep the records of the runs refuses Start: the reason comes back and no drive
    // starts.
    auto pressStart = [&]() -> std::string {
        const StationSnapshot now = session.snapshot();
        std::string refused;
        const bool any = session.pressStart({}, &refused);
        if (!refused.empty()) return refused;
        for (int i = 0; i < kPortCount; ++i) {
            if (now.present[size_t(i)]) watch.waitedFor[size_t(i)] = true;
        }
        if (!any) display.printAbove({"run: no drive is present at Start"});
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
    for (;;) {
        const uint32_t now = clock.tickMs();
        if (watch.observe(station, now)) {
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
        display.update(Boxes(station), now);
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
    watch.observe(station, clock.tickMs());
    display.update(Boxes(station), clock.tickMs(), true);
    showMessages();

    const std::vector<PortResultRow> rows = ResultRows(station, watch);
    const int exitCode = ResultExitCode(rows);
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
