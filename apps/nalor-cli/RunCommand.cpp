// nalor-cli run: the production station without a window, on simulated drives or on the
// computer's own USB ports.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "CliCommand.h"
#include "RunDevices.h"
#include "RunDisplay.h"
#include "RunJson.h"
#include "RunOptions.h"
#include "RunSignals.h"
#include "RunUi.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/LinuxScsiBackend.h"
#include "platform/Trace.h"
#include "records/StationReports.h"
#include "station/HandlerLink.h"
#include "station/Station.h"
#include "station/StationStartup.h"
#include "usb/UsbEnumeration.h"

namespace nalor::cli {
namespace {

namespace fs = std::filesystem;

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

// What start-up produced, ready for the station.
struct Prepared {
    StationStartupState state;
    SharedConfig config;
    int portMode = kPortModePc;
};

int Prepare(const RunOptions& o, RunUi& ui, TraceSink& trace, Clock& clock, InstanceLock& lock, Prepared& p) {
    const std::string folder = o.station.empty() ? "." : o.station;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return SetupError(ui, "the station folder '" + folder + "' is not a folder");
    fs::current_path(folder, ec);  // configurations name their files relative to the station folder
    if (ec) return SetupError(ui, "cannot enter the station folder '" + folder + "': " + ec.message());

    switch (EnsureSingleInstance(ui, lock, ".")) {
        case StartupStatus::Ok: break;
        case StartupStatus::SecondInstance:
            return SetupError(ui, "another station runs on '" + folder + "'");
        default:
            return SetupError(ui, "cannot lock the station folder: " + lock.error());
    }
    StationStartupState& st = p.state;
    if (ReadStartupSettings(trace, ".", clock.localTime(), st) != StartupStatus::Ok)
        return SetupError(ui, "the station folder's paths do not fit (" + std::to_string(kPathSize - 1) +
                                  " characters at most)");

    const bool uiMode = st.settings.uiMode != 0;
    if (uiMode && !o.orderGiven())
        return SetupError(ui, "the station is in production-information mode (UI_MODE): give --work-order, --bom "
                              "and --weekly-code");
    if (!uiMode && o.orderGiven())
        return SetupError(ui, "--work-order, --bom and --weekly-code need production-information mode (UI_MODE=1)");
    if (st.settings.usbHub != 0) {
        if (o.portMode == kPortModePc) return SetupError(ui, "USB_HUB is set: the port mode is 2");
        p.portMode = kPortModeHubOnly;
    } else if (o.portMode != 0) {
        p.portMode = o.portMode;
    }

    if (RefreshConfigList(trace, st, p.config) == 0)
        return SetupError(ui, "no configuration file (*.cfg) in " + std::string(st.paths.configFolder));
    ApplyAsicDramFile(st, p.config);
    if (!LoadSelection(trace, st, p.config))
        return SetupError(ui, "the configuration '" + st.selectedConfigPath + "' cannot be loaded");

    if (uiMode) {
        const ProductionInfo order{o.workOrder, o.bom, o.weeklyCode, ""};
        std::string error;
        if (!CheckProductionInfo(order, error)) return SetupError(ui, error);
        SetUpProductionInfo(ui, trace, order, st, p.config);
    } else if (o.start) {
        CreateRunFolders(st);
    }
    return kExitOk;
}

StationSetup MakeSetup(const Prepared& p) {
    StationSetup setup;
    setup.settings = p.state.settings;
    setup.paths = p.state.paths;
    setup.productionInfo = p.state.productionInfo;
    setup.stationVersionText = p.state.stationTitle;
    setup.config = p.config.snapshot();
    setup.selectedConfigPath = p.state.selectedConfigPath;
    setup.firmwareText = p.state.firmwareVersionText;
    setup.logHistoryFolder = p.state.logHistoryFolder;
    setup.portMode = p.portMode;
    return setup;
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

std::string JsonReport(const Prepared& p, const Station& station, const std::vector<PortResultRow>& rows,
                       const std::vector<std::string>& messages, const char* endedBy, int exitCode) {
    const StationStartupState& st = p.state;
    JsonWriter j;
    j.beginObject();
    j.key("station").value(st.paths.workingFolder);
    j.key("title").value(st.stationTitle);
    j.key("configuration").value(st.selectedConfigPath);
    j.key("firmware").value(st.firmwareVersionText);
    j.key("portMode").value(p.portMode);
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
    InstanceLock lock;
    Prepared p;
    if (int rc = Prepare(o, ui, trace, clock, lock, p); rc != kExitOk) return rc;

    RunDevices devices;
    const bool made = o.real ? MakeRealDevices(devices, error)
                             : MakeSimDevices(o.simDrives, o.simProfile, o.simLatencyUs, p.portMode, devices, error);
    if (!made) return SetupError(ui, error);

    // Reports of production-information mode; they outlive the station.
    std::unique_ptr<StationReports> reports;
    if (p.state.settings.uiMode != 0) {
        StationContext values;
        values.stationVersionText = p.state.stationTitle;
        values.productionInfo = p.state.productionInfo;
        const uint32_t testMode = p.config.snapshot().testMode;
        reports = std::make_unique<StationReports>(
            clock, MakeReportPaths(p.state.orderFolder, p.state.productionInfo.workOrder, p.state.paths.workingFolder),
            MakeOrderValues(values, testMode));
        if (!reports->Open()) ui.messageBox("the order's reports cannot all be created", "nalor-cli", MessageIcon::Error);
    }

    std::FILE* live = o.json ? stderr : stdout;
    LiveDisplay display(live, UseAnsi(live, o.trace));
    StationDevices stationDevices{*devices.tree, *devices.scsi, clock, trace, ui};
    Station station(stationDevices, MakeSetup(p));
    if (reports) station.setReports(reports.get());
    // AUTO_HANDLER = 1: the handler starts the ports and collects their results over the link.
    std::unique_ptr<HandlerLink> handler;
    if (p.state.settings.autoHandler == 1) {
        handler = std::make_unique<HandlerLink>(trace, clock, station.presenceTable());
        if (int rc = handler->open(); rc != 0)
            return SetupError(ui, "the handler link cannot be opened: " + SystemErrorText(rc));
        station.setHandlerLink(handler.get());
        if (handler->startHandlerProgram() != 0)
            display.printAbove({"run: no handler program started; waiting for a handler on " +
                                handler->socketFolder()});
    }
    InstallRunSignals();

    display.printAbove({p.state.stationTitle, "Configuration: " + p.state.selectedConfigPath,
                        "Firmware:" + p.state.firmwareVersionText});
    RunWatch watch;
    // Drives show as attached before the operator presses Start: the first pass numbers the
    // ports, the second finds the drives on them.
    for (int pass = 0; pass < kPassesBeforeStart; ++pass) station.scanPass();
    // Start: every drive present now is formatted, and --once waits for it.
    auto pressStart = [&] {
        bool any = false;
        for (int i = 0; i < kPortCount; ++i) {
            const bool present = station.core().presence[size_t(i)].present.load() != 0;
            if (present) watch.waitedFor[size_t(i)] = true;
            any = any || present;
        }
        if (!any) display.printAbove({"run: no drive is present at Start"});
        station.pressStart();
    };
    if (o.start) pressStart();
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
        if (watch.observe(station, now)) station.pressStart();
        if (TakeStartSignal()) {
            display.printAbove({"run: Start pressed (SIGUSR1)"});
            pressStart();
        }
        showMessages();
        display.update(Boxes(station), now);
        if (StopSignalled()) break;
        // The handler asks the station to close; a port still in test keeps it open.
        if (handler && !station.anyInTest() && handler->takeCloseRequest()) {
            endedBy = "handler";
            break;
        }
        if (o.once && watch.allDone(station)) {
            endedBy = "once";
            break;
        }
        clock.sleepMs(kMonitorTickMs);
    }

    if (!station.stop(kStopWait)) {
        display.printAbove({"run: waiting for the port workers to end"});
        station.stop(kStopWaitLonger);
    }
    if (handler) handler->close();
    watch.observe(station, clock.tickMs());
    display.update(Boxes(station), clock.tickMs(), true);
    showMessages();

    const std::vector<PortResultRow> rows = ResultRows(station, watch);
    const int exitCode = ResultExitCode(rows);
    if (o.json) {
        std::printf("%s\n", JsonReport(p, station, rows, messages, endedBy, exitCode).c_str());
    } else {
        std::printf("\n%s\n%s\n", FormatResultTable(rows).c_str(), FormatYieldLine(FormatYieldTexts(station.yield())).c_str());
    }
    std::fflush(stdout);
    return exitCode;
}

RegisterCommand reg{"run", "run the production station without a window (simulated or real drives)", &RunRun};

}  // namespace
}  // namespace nalor::cli
