// The SSD information report (ssd-info: preparation, report, close) on a simulated drive that a
// whole LLF run formatted: host time per SCSI transfer with no link latency, and the wall time
// against a link whose every transfer takes 250 us, as a ratio to transfers x 250 us.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "config/ConfigFile.h"
#include "llf/LlfRun.h"
#include "llf/PortSlot.h"
#include "llf/StationContext.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "sim/SimDrive.h"
#include "sim/SimScsiBackend.h"
#include "tools/BasicInfoTools.h"
#include "tools/ToolContext.h"

namespace {

using namespace nalor;

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class QuietLines final : public ToolLines {
public:
    void add(const std::string&) override { ++count; }
    void clear() override {}
    size_t count = 0;
};

class NoSaves final : public ToolSaveChooser {
public:
    std::optional<std::string> chooseSavePath(SaveKind, const std::string&) override { return std::nullopt; }
};

struct ReportDrive final : ToolDrives {
    ReportDrive() {
        const std::string examples = std::string(NALOR_SOURCE_DIR) + "/examples/";
        ok = LoadConfig(trace, examples + "ConfigFile/QZ7150_Normal.cfg", config) == 1;
        SetText(config.llfPath, examples + "LLF");
        SetText(config.iniPath, examples + "Param");
        SetText(config.dramIniPath, examples + "Param");
        config.askSerial = 0;
        sim::SimProfile profile;
        std::string error;
        sim::ParseSimProfile("rom-a", profile, error);
        drive = sim::MakeSimDrive(profile);
        backend.plug("sim0", drive);
        portSlot = MakeInitialSlot();
        SetText(portSlot.devicePath, "sim0");
        PortSlot run = portSlot;
        run.deviceHandle = backend.open("sim0").handle;
        std::string log;
        LlfEnv llf{transport_, ui, station};
        LlfRun llfRun(llf, run, config, log);
        ok = ok && llfRun.run() == 1;
        backend.close(run.deviceHandle);
    }
    int selectedPort() const override { return 0; }
    bool portPresent(int port) const override { return port == 0; }
    PortSlot& slot(int) override { return portSlot; }
    Transport& transport() override { return transport_; }

    NullTrace trace;
    FakeClock clock;
    NonInteractiveUi ui;
    StationContext station;
    ProductionConfig config;
    sim::SimScsiBackend backend;
    std::shared_ptr<sim::SimDrive> drive;
    PortSlot portSlot;
    QuietLines lines;
    ToolProgress progress;
    NoSaves saves;
    ToolPageState page;
    bool ok = false;

private:
    Transport transport_{backend, trace, clock, station.controller};
};

void BM_SsdInfo(benchmark::State& state) {
    const auto latencyUs = uint32_t(state.range(0));
    ReportDrive rig;
    if (!rig.ok) {
        state.SkipWithError("the LLF run failed");
        return;
    }
    rig.backend.setLatencyUs(latencyUs);
    ToolEnvironment env{rig, rig.config, rig.station, rig.ui, rig.lines, rig.progress, rig.saves, rig.clock};
    uint64_t transfers = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const uint64_t before = rig.drive->counters().transfers;
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (!RunToolAction(env, rig.page, kActionSsdInfo)) state.SkipWithError("ssd-info failed");
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuSeconds() - cpuBefore;
        transfers += rig.drive->counters().transfers - before;
    }
    const double runs = double(state.iterations());
    state.counters["transfers/run"] = double(transfers) / runs;
    state.counters["host_us/transfer"] = cpu * 1e6 / double(transfers);
    if (latencyUs > 0) state.counters["wall/(transfers*latency)"] = wall / (double(transfers) * latencyUs * 1e-6);
}

BENCHMARK(BM_SsdInfo)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SsdInfo)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
