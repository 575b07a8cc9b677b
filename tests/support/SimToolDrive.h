#pragma once
// One simulated drive on port 1 as the tools see it: the drive and its backend, the sample
// configuration with absolute folders, the port slots, and a whole LLF run to format the drive
// first. The tools' tests and benches add their own lines, progress and environment on top.
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "config/ProductionConfig.h"
#include "llf/LlfRun.h"
#include "llf/PortSlot.h"
#include "llf/StationContext.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "sim/SimDrive.h"
#include "sim/SimLlfFirmware.h"
#include "sim/SimProfile.h"
#include "sim/SimScsiBackend.h"
#include "tools/ToolContext.h"
#include "transport/Transport.h"

namespace nalor::testing {

template <size_t N>
void PutField(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    text.copy(field, n);
    field[n] = '\0';
}

inline std::string SampleFile(const std::string& relative) {
    return (std::filesystem::path(NALOR_SOURCE_DIR) / "examples" / relative).string();
}

class NoSaves final : public ToolSaveChooser {
public:
    std::optional<std::string> chooseSavePath(SaveKind, const std::string&) override { return std::nullopt; }
};

class SimToolDrive : public ToolDrives {
public:
    static constexpr const char* kDevice = "sim0";

    // captureTrace: the transport's trace lines are kept in `trace` (a bench leaves them out).
    explicit SimToolDrive(const std::string& profile = "rom-a", bool captureTrace = true)
        : transport_(backend, captureTrace ? static_cast<TraceSink&>(trace) : quiet_, clock, station.controller) {
        sim::SimProfile parsed;
        if (!sim::ParseSimProfile(profile, parsed, problem)) return;
        drive = sim::MakeSimDrive(parsed);
        backend.plug(kDevice, drive);
        for (int port = 0; port < kPortCount; ++port) slots[size_t(port)] = MakeInitialSlot(port);
        PutField(slots[0].devicePath, kDevice);
        if (LoadConfig(quiet_, SampleFile("ConfigFile/QZ7150_Normal.cfg"), config) != 1) {
            problem = "the sample configuration does not load";
            return;
        }
        PutField(config.llfPath, SampleFile("LLF"));
        PutField(config.iniPath, SampleFile("Param"));
        PutField(config.dramIniPath, SampleFile("Param"));
    }
    SimToolDrive(const SimToolDrive&) = delete;
    SimToolDrive& operator=(const SimToolDrive&) = delete;

    int selectedPort() const override { return selected; }
    bool portPresent(int port) const override { return port == 0 && present; }
    PortSlot& slot(int port) override { return slots[size_t(port)]; }
    Transport& transport() override { return transport_; }

    // A whole LLF run on the drive, as the station does it; true when it passed.
    bool format(std::string* log = nullptr) {
        if (!drive) return false;
        PortSlot run = MakeInitialSlot(0);
        PutField(run.devicePath, kDevice);
        run.deviceHandle = backend.open(kDevice).handle;
        std::string text;
        LlfEnv llf{transport_, ui, station};
        const bool passed = LlfRun(llf, run, config, text).run() == 1;
        backend.close(run.deviceHandle);
        if (log) *log = text;
        slots[0].blocksPerChip = run.blocksPerChip;
        return passed;
    }

    // The simulated flash as it is now.
    sim::SimNand nand() {
        sim::SimNand copy;
        drive->withFirmware([&](sim::SimFirmware& firmware, sim::SimFirmwareContext&) {
            copy = dynamic_cast<sim::SimLlfFirmware&>(firmware).nand();
        });
        return copy;
    }

    // The message boxes shown since the last call.
    std::vector<RecordingUi::Message> takeBoxes() {
        std::vector<RecordingUi::Message> all = ui.messages();
        std::vector<RecordingUi::Message> fresh(all.begin() + long(seenBoxes_), all.end());
        seenBoxes_ = all.size();
        return fresh;
    }

    std::string problem;  // why the profile or the sample configuration did not load, else ""
    sim::SimScsiBackend backend;
    std::shared_ptr<sim::SimDrive> drive;
    CaptureTrace trace;
    FakeClock clock;
    RecordingUi ui;
    StationContext station;
    ProductionConfig config;
    std::array<PortSlot, kPortCount> slots;
    int selected = 0;
    bool present = true;

private:
    NullTrace quiet_;
    Transport transport_;
    size_t seenBoxes_ = 0;
};

}  // namespace nalor::testing
