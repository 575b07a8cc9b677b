// Host time per SCSI transfer of the bad block analysis and of a 128-page flash page read, on a
// simulated drive that a whole LLF run formatted, with no link latency (simulator included).
#include <benchmark/benchmark.h>

#include <string>

#include "support/SimToolDrive.h"
#include "tools/FlashAnalysisTools.h"
#include "tools/FlashPageSession.h"
#include "tools/ToolContext.h"

namespace {

using namespace nalor;

// Drops every line the tools produce, so text handling adds nothing to the timing.
class QuietLines final : public ToolLines {
public:
    void add(const std::string&) override {}
    void clear() override {}
};

struct FormattedDrive final : testing::SimToolDrive {
    FormattedDrive() : SimToolDrive("rom-a", false) {
        config.askSerial = 0;
        // ok is true only when the drive was set up without a problem and the LLF format
        // succeeded; both benchmarks skip otherwise.
        ok = problem.empty() && format();
    }
    uint64_t transfers() const { return drive->counters().transfers; }

    bool ok = false;
    QuietLines lines;
    ToolProgress progress;
    testing::NoSaves saves;
    // env must stay declared after lines, progress and saves. Members initialise in declaration
    // order, and env binds to those members.
    ToolEnvironment env{*this, config, station, ui, lines, progress, saves, clock};
};

template <typename Operation>
void PerTransfer(benchmark::State& state, FormattedDrive& rig, Operation op) {
    if (!rig.ok) {
        state.SkipWithError("the LLF run failed");
        return;
    }
    // The baseline is taken after setup, so the format run and any preparation read are left out
    // of the counts.
    const uint64_t before = rig.transfers();
    for (auto _ : state) {
        if (!op()) state.SkipWithError("operation failed");
    }
    const double transfers = double(rig.transfers() - before);
    state.counters["transfers/op"] = transfers / double(state.iterations());
    // kIsRate with kInvert turns total transfers over elapsed time into time per transfer.
    state.counters["time/transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BadBlocks(benchmark::State& state) {
    FormattedDrive rig;
    ToolPageState page;
    PerTransfer(state, rig, [&] { return AnalyseBadBlocks(rig.env, page); });
}

void BM_PageRead128(benchmark::State& state) {
    FormattedDrive rig;
    FlashPageSession session;
    FlashPageAddress address;
    address.block = 2100;
    address.range = 128;
    // This first read happens before the baseline, so its transfers are not counted.
    session.read(rig.env, address);  // the port's preparation, once
    PerTransfer(state, rig, [&] { return session.read(rig.env, address); });
}

BENCHMARK(BM_BadBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageRead128)->Unit(benchmark::kMillisecond);

}  // namespace
