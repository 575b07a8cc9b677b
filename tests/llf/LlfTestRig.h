#pragma once
// One simulated drive on a simulated backend, opened on a port slot, with everything an LLF run
// talks through: a captured trace, a fake clock, recorded message boxes, the station values and
// a configuration that points at the sample station folder (examples/).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/ProductionConfig.h"
#include "llf/LlfRun.h"
#include "llf/StationContext.h"
#include "platform/Clock.h"
#include "platform/ScsiBackend.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "sim/SimFirmware.h"
#include "sim/SimScsiBackend.h"
#include "station/PortDisplay.h"
#include "llf/PortSlot.h"
#include "transport/Transport.h"

namespace nalor::test {

// Absolute path of a file of the sample station folder, e.g. SamplePath("LLF/QZ7150_LLF_A.bin").
std::string SamplePath(const std::string& relative);

// Bounded copy of a text into a fixed-size configuration field.
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, n);
    field[n] = '\0';
}

// A firmware that finishes every step at once with a scripted result word. A hook may act on a
// step first (fill memory, set result words); hung steps never clear gulLLFtrans[0].
class ScriptedFirmware : public sim::SimFirmware {
public:
    void onStep(sim::SimFirmwareContext& context, uint32_t stepWord) override;
    bool sawStep(uint8_t code) const;
    size_t stepCount(uint8_t code) const;

    uint32_t defaultResult = 1;              // nonzero: DDR init and DRAM check succeed
    std::map<uint8_t, uint32_t> results;     // per step code
    std::set<uint8_t> hungSteps;
    std::function<void(sim::SimFirmwareContext&, uint32_t stepWord)> hook;
    std::vector<uint32_t> steps;             // every step word, in order
};

// The cable between the station and the simulated backend: records every CDB and can be cut,
// after which every transfer fails with ENODEV (a drive that stopped answering).
class TestLink final : public ScsiBackend {
public:
    explicit TestLink(ScsiBackend& inner) : inner_(inner) {}
    OpenResult open(const std::string& path) override { return inner_.open(path); }
    int close(DeviceHandle handle) override { return inner_.close(handle); }
    int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) override;
    int testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) override;
    std::string errorText(int osError) const override { return inner_.errorText(osError); }

    std::atomic<bool> cut{false};
    // Asked before every transfer (data still attached); true cuts the link from that one on.
    std::function<bool(const ScsiRequest&)> cutWhen;
    std::vector<ScsiRequest> requests;  // data pointers are not kept
    size_t failedTransfers = 0;

private:
    ScsiBackend& inner_;
};

class LlfTestRig {
public:
    // profile: a simulated drive profile text ("rom-a", "rom-b,seed=3", ...).
    explicit LlfTestRig(const std::string& profile = "rom-a", int portIndex = 0);
    LlfTestRig(const LlfTestRig&) = delete;
    LlfTestRig& operator=(const LlfTestRig&) = delete;

    // The drive takes ownership; the returned reference stays valid while the drive keeps it.
    template <typename Firmware, typename... Args>
    Firmware& installFirmware(Args&&... args) {
        auto firmware = std::make_unique<Firmware>(std::forward<Args>(args)...);
        Firmware& ref = *firmware;
        drive->setFirmware(std::move(firmware));
        return ref;
    }

    // A code file of the sample folder's LLF folder (the configuration's LLF_FILENAME).
    void useCodeFile(const std::string& name);

    // Runs one LLF on the slot with the configuration and appends to log. The run object is
    // kept for its read-outs until the next run.
    int run();
    LlfRun& lastRun() { return *run_; }

    // Reads controller memory behind the protocol's back.
    std::string memory(uint32_t address, size_t length) const;

    std::string devicePath = "/dev/sg-llf";
    sim::SimScsiBackend backend;
    std::shared_ptr<sim::SimDrive> drive;
    CaptureTrace trace;
    FakeClock clock;
    RecordingUi ui;
    StationContext station;
    TestLink link{backend};
    Transport transport{link, trace, clock, station.controller};
    LlfEnv env{transport, ui, station};
    ProgressModel progress;
    StatusTextModel status;
    PortSlot slot;
    ProductionConfig config;
    std::string log;

private:
    std::unique_ptr<LlfRun> run_;
};

}  // namespace nalor::test
