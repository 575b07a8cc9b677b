// The window's refresh while sixteen simulated drives run with a 250 us link: one station
// snapshot, the changed port boxes redrawn, and (FullRepaint) all sixteen boxes painted. The
// counters give the GUI thread's CPU per refresh and its share of one core at the window's
// refresh interval.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "common/StationDevices.h"
#include "gui/MainWindow.h"
#include "gui/WindowUi.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "station/Station.h"
#include "station/StationSession.h"

namespace {

using namespace nalor;
namespace fs = std::filesystem;

constexpr int kDrives = 16;
constexpr uint32_t kLatencyUs = 250;
// Used to turn CPU time per refresh into a share of one core.
constexpr double kRefreshSeconds = 0.150;  // the window's timer

// Counts the calling thread's CPU only, so the station threads' work stays out of the GUI figures.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Built once for all benchmark runs. argc and argv are static because QApplication keeps them.
// setenv with overwrite 0 picks the offscreen platform unless QT_QPA_PLATFORM is already set.
QApplication& App() {
    static int argc = 1;
    static char name[] = "nalor-gui-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

// A fresh folder per process id, cleared first, with the sample settings copied from the source
// tree's examples.
fs::path SampleStation() {
    const fs::path station = fs::temp_directory_path() / ("nalor-gui-bench-" + std::to_string(::getpid()));
    fs::remove_all(station);
    fs::create_directories(station);
    const fs::path examples = fs::path(NALOR_SOURCE_DIR) / "examples";
    for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
        fs::copy(examples / item, station / item, fs::copy_options::recursive);
    return station;
}

void BM_WindowRefresh(benchmark::State& state) {
    const bool fullRepaint = state.range(0) != 0;
    App();
    const fs::path station = SampleStation();
    gui::WindowUi ui;
    RealClock clock;
    NullTrace trace;
    apps::StationDevices devices;
    {
        StationSession session(clock, trace, ui);
        SessionOptions options;
        options.stationFolder = station.string();
        options.startAtOnce = true;
        std::string error;
        std::vector<std::string> notices;
        if (!session.open(options).empty() ||
            !apps::MakeSimDevices(kDrives, {}, kLatencyUs, session.portMode(), devices, error) ||
            !session.begin(*devices.tree, *devices.scsi, notices).empty()) {
            state.SkipWithError("the station cannot be set up");
            return;
        }
        gui::WindowOptions w;
        // Keeps the window's own timer from firing, so only the loop refreshes.
        w.refreshMs = 1000000;  // the benchmark refreshes
        gui::MainWindow window(session, ui, nullptr, w);
        window.show();
        QApplication::processEvents();
        // Two scan passes run before Start, as nalor does for --start.
        session.station().scanPass();
        session.station().scanPass();
        session.pressStart();
        session.station().start();
        // Until all sixteen run.
        for (int i = 0; i < 200 && session.snapshot().running[kDrives - 1] == false; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        double cpu = 0;
        int redrawn = 0;
        for (auto _ : state) {
            // Only the snapshot, the box update, the optional repaint and event processing are
            // counted.
            const double before = ThreadCpuSeconds();
            const StationSnapshot now = session.snapshot();
            redrawn += window.portGrid()->showBoxes(now.boxes);
            if (fullRepaint) window.portGrid()->repaint();
            QApplication::processEvents();
            cpu += ThreadCpuSeconds() - before;
            // The 5 ms sleep is left out of the timing and gives the drives time to change between
            // refreshes.
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            state.ResumeTiming();
        }
        const double n = double(state.iterations());
        state.counters["gui_cpu_ms_per_refresh"] = cpu / n * 1000.0;
        // For example, 3 ms per refresh at 150 ms gives 2%.
        state.counters["gui_cpu_share_at_150ms_pct"] = cpu / n / kRefreshSeconds * 100.0;
        state.counters["boxes_redrawn_per_refresh"] = double(redrawn) / n;
        // Shows whether the measurement ran against busy ports.
        state.counters["ports_running_at_end"] = [&] {
            int r = 0;
            for (bool b : session.snapshot().running) r += b;
            return double(r);
        }();
        // The station stops before the window and session are destroyed.
        session.stop(std::chrono::milliseconds::max());
    }
    fs::remove_all(station);
}

BENCHMARK(BM_WindowRefresh)->Arg(0)->Arg(1)->ArgName("full_repaint")->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
