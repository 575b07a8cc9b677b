// Host time per SCSI transfer of the firmware memory operations, simulator included, with no
// link latency. Each operation reports its transfers so the figure can be read per transfer.
#include <benchmark/benchmark.h>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "sim/SimDrive.h"
#include "sim/SimScsiBackend.h"
#include "llf/PortSlot.h"
#include "transport/FirmwareMemory.h"

namespace {

using namespace nalor;

struct Rig {
    explicit Rig(const char* profileName) {
        sim::SimProfile profile;
        std::string error;
        sim::ParseSimProfile(profileName, profile, error);
        drive = sim::MakeSimDrive(profile);
        backend.plug("sim0", drive);
        // A rom-b drive's ROM is recorded in the controller state up front, before any transfer is
        // made.
        if (profile.kind == sim::SimRomKind::B) controller.setIdentifiedRomOnce(kRomB);
        slot = MakeInitialSlot();
        slot.deviceHandle = backend.open("sim0").handle;
        // The slot carries the profile's ROM version, so the firmware calls see the same version
        // as the simulated drive.
        slot.romVersion = profile.romVersion;
    }
    uint64_t transfers() const { return drive->counters().transfers; }

    // transport is declared after backend, trace, clock and controller because it holds them, and
    // members are built in declaration order.
    sim::SimScsiBackend backend;
    std::shared_ptr<sim::SimDrive> drive;
    NullTrace trace;
    FakeClock clock;
    ControllerState controller;
    Transport transport{backend, trace, clock, controller};
    PortSlot slot;
};

template <typename Operation>
void RunPerTransfer(benchmark::State& state, const char* profile, Operation op) {
    // One rig is built per benchmark, so every iteration works on the same drive and transport.
    Rig rig(profile);
    // Transfers from plugging and opening the drive happen before this baseline and are not
    // counted.
    uint64_t before = rig.transfers();
    for (auto _ : state) {
        // Any result other than kFwOk marks the benchmark as failed but does not stop the loop.
        if (op(rig) != kFwOk) state.SkipWithError("operation failed");
    }
    double transfers = double(rig.transfers() - before);
    state.counters["transfers/op"] = transfers / double(state.iterations());
    state.counters["time/transfer"] =
        benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadFwBlock(benchmark::State& state, const char* profile) {
    SectorBuffer block;
    RunPerTransfer(state, profile, [&](Rig& rig) {
        // Every iteration reads the same firmware address into the same block buffer.
        return ReadFwBlock(rig.transport, rig.slot, 0x80000000, block);
    });
}

void BM_WriteFwDword(benchmark::State& state, const char* profile) {
    uint32_t value = 0;
    RunPerTransfer(state, profile, [&](Rig& rig) {
        // The pre-increment makes each iteration write a different value, starting at 1.
        return WriteFwDword(rig.transport, rig.slot, 0x80000000, ++value);
    });
}

BENCHMARK_CAPTURE(BM_ReadFwBlock, rom_a, "rom-a");
BENCHMARK_CAPTURE(BM_ReadFwBlock, rom_b, "rom-b");
BENCHMARK_CAPTURE(BM_WriteFwDword, rom_a, "rom-a");
BENCHMARK_CAPTURE(BM_WriteFwDword, rom_b, "rom-b");

}  // namespace
