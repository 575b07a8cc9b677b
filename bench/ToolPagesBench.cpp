// Host time per SCSI transfer of the bad block analysis and of a 128-page flash page read, on a
// simulated drive that a whole LLF run formatted, with no link latency (simulator included).
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "tools/FlashAnalysisTools.h"
#include "tools/FlashPageSession.h"
#include "tools/ToolContext.h"

namespace {

using namespace nalor;

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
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

struct FormattedDrive final : ToolDrives {
    FormattedDrive() {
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
        ok = ok && LlfRun(llf, run, config, log).run() == 1;
        backend.close(run.deviceHandle);
    }
    int selectedPort() const override { return 0; }
    bool portPresent(int port) const override { return port == 0; }
    PortSlot& slot(int) override { return portSlot; }
    Transport& transport() override { return transport_; }
    uint64_t transfers() const { return drive->counters().transfers; }

    bool ok = false;
    NullTrace trace;
    FakeClock clock;
    RecordingUi ui;
    StationContext station;
    ProductionConfig config;
    sim::SimScsiBackend backend;
    std::shared_ptr<sim::SimDrive> drive;
    PortSlot portSlot;
    QuietLines lines;
    ToolProgress progress;
    NoSaves saves;
    ToolEnvironment env{*this, config, station, ui, lines, progress, saves, clock};

private:
    Transport transport_{backend, trace, clock, station.controller};
};

template <typename Operation>
void PerTransfer(benchmark::State& state, FormattedDrive& rig, Operation op) {
    if (!rig.ok) {
        state.SkipWithError("the LLF run failed");
        return;
    }
    const uint64_t before = rig.transfers();
    for (auto _ : state) {
        if (!op()) state.SkipWithError("operation failed");
    }
    const double transfers = double(rig.transfers() - before);
    state.counters["transfers/op"] = transfers / double(state.iterations());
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
    session.read(rig.env, address);  // the port's preparation, once
    PerTransfer(state, rig, [&] { return session.read(rig.env, address); });
}

BENCHMARK(BM_BadBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageRead128)->Unit(benchmark::kMillisecond);

}  // namespace
