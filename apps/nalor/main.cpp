// nalor: the production station's window, on the computer's drives or on simulated ones.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "NalorOptions.h"
#include "SimDrives.h"
#include "common/CommandLine.h"
#include "common/StationDevices.h"
#include "gui/MainWindow.h"
#include "gui/StationOpen.h"
#include "gui/WindowUi.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "station/PortResultText.h"
#include "station/Station.h"
#include "station/StationSession.h"

namespace {

constexpr int kExitSetup = 3;
// The first pass numbers the ports, the second finds the drives on them.
constexpr int kPassesBeforeStart = 2;

int SetupError(const std::string& text) {
    std::fprintf(stderr, "nalor: %s\n", text.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("Nalor"), QString::fromStdString(text));
    return kExitSetup;
}

// What the runs of this session ended with, for the shell that started the window.
void PrintResults(const nalor::StationSession& session) {
    using namespace nalor;
    const Station& station = session.station();
    for (const PortRunRecord& r : station.results()) {
        if (r.outcome == PortOutcome::None) continue;
        std::printf("Port %2d  %-10s %-6s %s\n", r.port + 1, PortOutcomeName(r.outcome), VerdictName(r.verdict),
                    r.logFile.c_str());
    }
    std::printf("%s\n", FormatYieldLine(FormatYieldTexts(station.yield())).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // --help, --version and bad options are answered before Qt looks for a display. Qt's own
    // options (-platform, -display, ...) have one dash and are left to QApplication.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-' && a[1] != '-' && a != "-h") {
            if (i + 1 < argc && argv[i + 1][0] != '-') ++i;  // the Qt option's value
            continue;
        }
        args.push_back(a);
    }
    switch (nalor::apps::FindInfoRequest(args)) {
        case nalor::apps::InfoRequest::Help: std::fputs(nalor::app::NalorHelpText(), stdout); return 0;
        case nalor::apps::InfoRequest::Version: return nalor::apps::ReportVersion("nalor");
        case nalor::apps::InfoRequest::None: break;
    }
    nalor::app::NalorOptions o;
    std::string error;
    if (!nalor::app::ParseNalorOptions(args, o, error)) return nalor::apps::ReportUsageError("nalor", error);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nalor"));

    nalor::gui::WindowUi ui;
    nalor::RealClock clock;
    nalor::NullTrace quiet;
    nalor::StreamTrace loud(stderr);
    nalor::TraceSink& trace = o.trace ? static_cast<nalor::TraceSink&>(loud) : quiet;
    // The devices outlive the session that drives them.
    nalor::apps::StationDevices devices;
    nalor::StationSession session(clock, trace, ui);
    nalor::SessionOptions options;
    options.stationFolder = o.station;
    options.startAtOnce = o.start;
    // Every ended drive is kept in a results database, as with nalor-cli run.
    options.results = o.results;
    options.resultsFromSettings = !o.resultsGiven;
    if (std::string failed = nalor::gui::OpenStation(session, options); !failed.empty()) {
        std::fprintf(stderr, "nalor: %s\n", failed.c_str());
        // The second copy has shown its message already.
        if (failed.rfind("another station", 0) == 0) return kExitSetup;
        return SetupError(failed);
    }
    const bool made = o.simulated() ? nalor::apps::MakeSimDevices(o.simDrives, o.simProfile, o.simLatencyUs,
                                                                  session.portMode(), devices, error)
                                    : nalor::apps::MakeRealDevices(devices, error);
    if (!made) return SetupError(error);
    std::vector<std::string> notices;
    if (std::string failed = session.begin(*devices.tree, *devices.scsi, notices); !failed.empty())
        return SetupError(failed);

    std::unique_ptr<nalor::app::SimDrives> sim;
    if (o.simulated()) sim = std::make_unique<nalor::app::SimDrives>(devices, o.simProfile.all);
    nalor::gui::WindowOptions windowOptions;
    windowOptions.closeAfterRun = o.once;
    windowOptions.screenshotFile = QString::fromStdString(o.screenshot);
    nalor::gui::MainWindow window(session, ui, sim.get(), windowOptions);
    for (const std::string& notice : notices) std::fprintf(stderr, "nalor: %s\n", notice.c_str());
    window.show();

    nalor::Station& station = session.station();
    if (o.start) {
        for (int pass = 0; pass < kPassesBeforeStart; ++pass) station.scanPass();
        window.requestRun();
    }
    if (!station.start()) return SetupError("the scan thread cannot be started");
    const int rc = QApplication::exec();
    if (!window.stationStopped()) session.stop(std::chrono::milliseconds::max());
    PrintResults(session);
    return rc;
}
