// A whole LLF run on one simulated drive: SCSI transfers per run, host CPU per run, and the
// wall time against a link whose every transfer takes a fixed round trip. The run's own pauses
// (the 300 ms after the geometry step) use a fake clock so the ratio shows the station's
// overhead on top of the link, not the waits the protocol asks for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "config/ConfigFile.h"
#include "llf/LlfRun.h"
#include "llf/StationContext.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "sim/SimDrive.h"
#include "sim/SimScsiBackend.h"
#include "llf/PortSlot.h"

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

void BM_LlfRun(benchmark::State& state, const char* profileText) {
    const auto latencyUs = uint32_t(state.range(0));
    const std::string examples = std::string(NALOR_SOURCE_DIR) + "/examples/";
    NullTrace trace;
    ProductionConfig config;
    if (LoadConfig(trace, examples + "ConfigFile/QZ7150_Normal.cfg", config) != 1) {
        state.SkipWithError("sample configuration missing");
        return;
    }
    SetText(config.llfPath, examples + "LLF");
    SetText(config.llfFileName, "QZ7150_LLF_AB.bin");  // the 512 KiB image suits both ROMs
    SetText(config.iniPath, examples + "Param");
    SetText(config.dramIniPath, examples + "Param");
    config.askSerial = 0;

    uint64_t transfers = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        sim::SimProfile profile;
        std::string error;
        sim::ParseSimProfile(profileText, profile, error);
        sim::SimScsiBackend backend;
        backend.setLatencyUs(latencyUs);
        auto drive = sim::MakeSimDrive(profile);
        backend.plug("sim0", drive);
        FakeClock clock;
        NonInteractiveUi ui;
        StationContext station;
        Transport transport{backend, trace, clock, station.controller};
        LlfEnv env{transport, ui, station};
        PortSlot slot = MakeInitialSlot();
        SetText(slot.devicePath, "sim0");
        slot.deviceHandle = backend.open("sim0").handle;
        std::string log;
        uint64_t before = drive->counters().transfers;
        double cpuBefore = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        LlfRun run(env, slot, config, log);
        int passed = run.run();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += CpuSeconds() - cpuBefore;
        transfers += drive->counters().transfers - before;
        if (!passed) state.SkipWithError("run failed");
    }
    const double runs = double(state.iterations());
    state.counters["transfers/run"] = double(transfers) / runs;
    state.counters["cpu_ms/run"] = cpu * 1e3 / runs;
    if (latencyUs > 0)
        state.counters["wall/(transfers*latency)"] = wall / (double(transfers) * latencyUs * 1e-6);
}

BENCHMARK_CAPTURE(BM_LlfRun, rom_a, "rom-a")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LlfRun, rom_b, "rom-b")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LlfRun, rom_a_usb, "rom-a")->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LlfRun, rom_b_usb, "rom-b")->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
