// The SSD information report (ssd-info: preparation, report, close) on a simulated drive that a
// whole LLF run formatted: host time per SCSI transfer with no link latency, and the wall time
// against a link whose every transfer takes 250 us, as a ratio to transfers x 250 us.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

#include "support/SimToolDrive.h"
#include "tools/BasicInfoTools.h"
#include "tools/ToolContext.h"

namespace {

using namespace nalor;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class QuietLines final : public ToolLines {
public:
    void add(const std::string&) override {}
    void clear() override {}
};

struct ReportDrive final : testing::SimToolDrive {
    ReportDrive() : SimToolDrive("rom-a", false) {
        config.askSerial = 0;
        ok = problem.empty() && format();
    }

    bool ok = false;
    QuietLines lines;
    ToolProgress progress;
    testing::NoSaves saves;
    ToolEnvironment env{*this, config, station, ui, lines, progress, saves, clock};
    ToolPageState page;
};

void BM_SsdInfo(benchmark::State& state) {
    const auto latencyUs = uint32_t(state.range(0));
    ReportDrive rig;
    if (!rig.ok) {
        state.SkipWithError("the LLF run failed");
        return;
    }
    rig.backend.setLatencyUs(latencyUs);
    uint64_t transfers = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const uint64_t before = rig.drive->counters().transfers;
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (!RunToolAction(rig.env, rig.page, kActionSsdInfo)) state.SkipWithError("ssd-info failed");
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
