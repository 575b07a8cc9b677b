#pragma once
// One simulated drive on port 1 of the "Bad Block Info", "Erase Count" and "Flash Data" pages:
// recorded lines and boxes, the sample configuration, and a whole LLF run to format it first.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "config/ConfigTestTemp.h"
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

namespace nalor::flashtest {

class Lines final : public ToolLines {
public:
    void add(const std::string& line) override { lines.push_back(line); }
    void clear() override { lines.clear(); }
    size_t count(const std::string& prefix) const {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> lines;
};

class NoSaves final : public ToolSaveChooser {
public:
    std::optional<std::string> chooseSavePath(SaveKind, const std::string&) override { return std::nullopt; }
};

template <size_t N>
void PutField(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    text.copy(field, n);
    field[n] = '\0';
}

class FlashRig final : public ToolDrives {
public:
    static constexpr const char* kDevice = "sim0";

    explicit FlashRig(const std::string& profile = "rom-a") {
        sim::SimProfile parsed;
        std::string error;
        EXPECT_TRUE(sim::ParseSimProfile(profile, parsed, error)) << error;
        drive = sim::MakeSimDrive(parsed);
        backend.plug(kDevice, drive);
        for (int port = 0; port < kPortCount; ++port) slots[size_t(port)] = MakeInitialSlot(port);
        PutField(slots[0].devicePath, kDevice);
        const std::filesystem::path examples = std::filesystem::path(NALOR_SOURCE_DIR) / "examples";
        NullTrace quiet;
        EXPECT_EQ(LoadConfig(quiet, (examples / "ConfigFile/QZ7150_Normal.cfg").string(), config), 1);
        PutField(config.llfPath, (examples / "LLF").string());
        PutField(config.iniPath, (examples / "Param").string());
        PutField(config.dramIniPath, (examples / "Param").string());
        station.stationFolder = testing::FreshTestFolder().string();
    }

    int selectedPort() const override { return selected; }
    bool portPresent(int port) const override { return port == 0 && present; }
    PortSlot& slot(int port) override { return slots[size_t(port)]; }
    Transport& transport() override { return transport_; }

    // A whole LLF run, as the station does it; true when it passed.
    bool format() {
        PortSlot run = MakeInitialSlot(0);
        PutField(run.devicePath, kDevice);
        run.deviceHandle = backend.open(kDevice).handle;
        std::string text;
        LlfEnv llf{transport_, ui, station};
        const bool passed = LlfRun(llf, run, config, text).run() == 1;
        backend.close(run.deviceHandle);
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

    std::vector<RecordingUi::Message> takeBoxes() {
        std::vector<RecordingUi::Message> all = ui.messages();
        std::vector<RecordingUi::Message> fresh(all.begin() + long(seenBoxes_), all.end());
        seenBoxes_ = all.size();
        return fresh;
    }

    sim::SimScsiBackend backend;
    std::shared_ptr<sim::SimDrive> drive;
    CaptureTrace trace;
    FakeClock clock;
    RecordingUi ui;
    StationContext station;
    ProductionConfig config;
    std::array<PortSlot, kPortCount> slots;
    Lines lines;
    ToolProgress progress;
    NoSaves saves;
    int selected = 0;
    bool present = true;
    ToolEnvironment env{*this, config, station, ui, lines, progress, saves, clock};
    ToolPageState page;

private:
    Transport transport_{backend, trace, clock, station.controller};
    size_t seenBoxes_ = 0;
};

}  // namespace nalor::flashtest
