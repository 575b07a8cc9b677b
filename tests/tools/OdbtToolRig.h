#pragma once
// One simulated drive on port 1 of a tools page: the environment the tools' operations run in
// (recorded lines, message boxes and progress, a fake clock), the sample configuration, and a
// whole LLF run to format the drive first. The working folder is the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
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
#include "sim/SimProfile.h"
#include "sim/SimScsiBackend.h"
#include "tools/BasicInfoTools.h"
#include "tools/ToolContext.h"
#include "transport/Transport.h"

namespace nalor::odbttest {

class RecordedLines final : public ToolLines {
public:
    void add(const std::string& line) override { lines.push_back(line); }
    void clear() override { lines.clear(); }
    std::string text() const {
        std::string all;
        for (const std::string& line : lines) all += line;
        return all;
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines) {
            if (l == line) return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

class RecordedProgress final : public ToolProgress {
public:
    void setRange(uint32_t maximum) override { range = maximum; }
    void setPosition(uint32_t position) override { positions.push_back(position); }
    void setPositionText(const std::string& text) override { texts.push_back(text); }
    void setElapsedText(const std::string& text) override { elapsed.push_back(text); }
    uint32_t range = 0;
    std::vector<uint32_t> positions;
    std::vector<std::string> texts, elapsed;
};

class NoSaves final : public ToolSaveChooser {
public:
    std::optional<std::string> chooseSavePath(SaveKind, const std::string&) override { return std::nullopt; }
};

inline std::string SampleFile(const std::string& relative) {
    return (std::filesystem::path(NALOR_SOURCE_DIR) / "examples" / relative).string();
}

template <size_t N>
void PutField(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    text.copy(field, n);
    field[n] = '\0';
}

class OdbtRig final : public ToolDrives {
public:
    static constexpr const char* kDevice = "sim0";

    explicit OdbtRig(const std::string& profile = "rom-a") {
        sim::SimProfile parsed;
        std::string error;
        EXPECT_TRUE(sim::ParseSimProfile(profile, parsed, error)) << error;
        drive = sim::MakeSimDrive(parsed);
        backend.plug(kDevice, drive);
        for (int port = 0; port < kPortCount; ++port) slots[size_t(port)] = MakeInitialSlot(port);
        PutField(slots[0].devicePath, kDevice);
        NullTrace quiet;
        EXPECT_EQ(LoadConfig(quiet, SampleFile("ConfigFile/QZ7150_Normal.cfg"), config), 1);
        PutField(config.llfPath, SampleFile("LLF"));
        PutField(config.iniPath, SampleFile("Param"));
        PutField(config.dramIniPath, SampleFile("Param"));
        folder = testing::FreshTestFolder();
        station.stationFolder = folder.string();
        station.stationVersionText = "QZ7150 MP Station V4628";
    }

    int selectedPort() const override { return 0; }
    bool portPresent(int port) const override { return port == 0; }
    PortSlot& slot(int port) override { return slots[size_t(port)]; }
    Transport& transport() override { return transport_; }

    // A whole LLF run on the drive, as the station does it; true when it passed.
    bool format(std::string* log = nullptr) {
        PortSlot run = MakeInitialSlot(0);
        PutField(run.devicePath, kDevice);
        run.deviceHandle = backend.open(kDevice).handle;
        std::string text;
        LlfEnv llf{transport_, ui, station};
        LlfRun llfRun(llf, run, config, text);
        const bool passed = llfRun.run() == 1;
        backend.close(run.deviceHandle);
        if (log) *log = text;
        slots[0].blocksPerChip = run.blocksPerChip;
        return passed;
    }

    bool action(int code) { return RunToolAction(env, page, code); }
    bool function(int entry) { return RunOdbtFunction(env, page, entry); }

    // The message boxes shown since the last call.
    std::vector<RecordingUi::Message> takeBoxes() {
        std::vector<RecordingUi::Message> all = ui.messages();
        std::vector<RecordingUi::Message> fresh(all.begin() + long(seenBoxes_), all.end());
        seenBoxes_ = all.size();
        return fresh;
    }

    std::filesystem::path file(const std::string& name) const { return folder / name; }

    sim::SimScsiBackend backend;
    std::shared_ptr<sim::SimDrive> drive;
    CaptureTrace trace;
    FakeClock clock;
    RecordingUi ui;
    StationContext station;
    ProductionConfig config;
    std::array<PortSlot, kPortCount> slots;
    RecordedLines lines;
    RecordedProgress progress;
    NoSaves saves;
    std::filesystem::path folder;
    ToolEnvironment env{*this, config, station, ui, lines, progress, saves, clock};
    ToolPageState page;

private:
    Transport transport_{backend, trace, clock, station.controller};
    size_t seenBoxes_ = 0;
};

}  // namespace nalor::odbttest
