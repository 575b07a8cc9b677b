#pragma once
// A station on a simulated USB tree: one root hub whose ports are the station ports in mode 1,
// simulated drives plugged into them by profile, a fake clock, a captured trace, recorded
// prompts, and a production configuration copied into a fresh folder (the base serial is
// saved there) with the sample station folder's code and parameter files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "config/ConfigFile.h"
#include "config/ConfigTestTemp.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "sim/SimDrive.h"
#include "sim/SimProfile.h"
#include "sim/SimScsiBackend.h"
#include "sim/SimUsbTree.h"
#include "station/Station.h"

namespace nalor::test {

inline constexpr const char* kRootHub = "sim-usb1";

inline std::filesystem::path StationTestFolder() { return testing::FreshTestFolder(); }

template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, n);
    field[n] = '\0';
}

inline std::string SampleFile(const std::string& relative) {
    return std::string(NALOR_SOURCE_DIR) + "/examples/" + relative;
}

inline std::string DevicePathOf(int port) { return "sim-port" + std::to_string(port); }

// Between the station and the simulated drives: records the indicator line writes and can pull
// a drive out after a number of transfers to it, in the middle of whatever runs on it.
class RigBackend final : public ScsiBackend {
public:
    explicit RigBackend(ScsiBackend& inner) : inner_(inner) {}

    OpenResult open(const std::string& path) override {
        OpenResult r = inner_.open(path);
        std::lock_guard lock(mutex_);
        if (r.handle != kInvalidHandle) paths_[r.handle] = path;
        return r;
    }
    int close(DeviceHandle handle) override { return inner_.close(handle); }
    int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) override {
        std::function<void()> pull;
        {
            std::lock_guard lock(mutex_);
            const std::string& path = paths_[handle];
            if (request.cdbLength == 16 && request.cdb[0] == 0xE4 && request.data != nullptr && request.length >= 4) {
                const uint32_t address = uint32_t(request.cdb[2]) << 24 | uint32_t(request.cdb[3]) << 16 |
                                         uint32_t(request.cdb[4]) << 8 | request.cdb[5];
                const uint32_t value = uint32_t(request.data[0]) | uint32_t(request.data[1]) << 8 |
                                       uint32_t(request.data[2]) << 16 | uint32_t(request.data[3]) << 24;
                if (address == 0xFC0094) lineWrites_.push_back(value);
            }
            if (path == pullPath_ && ++transfers_ == pullAfter_) pull = std::move(pull_);
        }
        if (pull) pull();
        return inner_.passThrough(handle, request, response);
    }
    int testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) override {
        return inner_.testUnitReady(handle, timeoutSeconds);
    }
    std::string errorText(int osError) const override { return inner_.errorText(osError); }

    // Runs pull (once) before the nth transfer to the drive at path.
    void pullAfter(const std::string& path, size_t n, std::function<void()> pull) {
        std::lock_guard lock(mutex_);
        pullPath_ = path;
        pullAfter_ = n;
        transfers_ = 0;
        pull_ = std::move(pull);
    }
    std::vector<uint32_t> lineWrites() const {
        std::lock_guard lock(mutex_);
        return lineWrites_;
    }
    void clearLineWrites() {
        std::lock_guard lock(mutex_);
        lineWrites_.clear();
    }

private:
    ScsiBackend& inner_;
    mutable std::mutex mutex_;
    std::map<DeviceHandle, std::string> paths_;
    std::vector<uint32_t> lineWrites_;
    std::string pullPath_;
    size_t pullAfter_ = 0;
    size_t transfers_ = 0;
    std::function<void()> pull_;
};

class StationRig {
public:
    // hubPorts: ports of the root hub; station port p is hub port p + 1.
    explicit StationRig(int hubPorts = 16) : folder(StationTestFolder()) {
        EXPECT_TRUE(tree.addRootHub(kRootHub, hubPorts));
        NullTrace quiet;
        EXPECT_EQ(LoadConfig(quiet, SampleFile("ConfigFile/QZ7150_Normal.cfg"), setup.config), 1);
        SetText(setup.config.llfPath, SampleFile("LLF"));
        SetText(setup.config.llfFileName, std::string("QZ7150_LLF_AB.bin"));
        SetText(setup.config.iniPath, SampleFile("Param"));
        SetText(setup.config.dramIniPath, SampleFile("Param"));
        configPath = (folder / "Station.cfg").string();
        SetText(setup.config.ownPath, configPath);
        EXPECT_EQ(SaveConfig(quiet, configPath, setup.config), 1);
        setup.selectedConfigPath = configPath;
        setup.stationVersionText = "QZ7150 QRT - Date: 2012/11/30 (v4628)";
        setup.productionInfo.pcId = "PC1";
        SetText(setup.paths.workingFolder, folder.string());
        SetText(setup.paths.runFolder, (folder / "PC1").string());
    }
    ~StationRig() {
        if (station) {
            EXPECT_TRUE(station->stop(std::chrono::seconds(20)));
        }
    }

    Station& make() {
        TraceSink& sink = traceOn ? static_cast<TraceSink&>(trace) : noTrace;
        UiPort& asked = frontUi != nullptr ? *frontUi : ui;
        station = std::make_unique<Station>(StationDevices{tree, link, clock, sink, asked}, setup);
        return *station;
    }

    // Plugs a simulated drive into station port p (0-based) under its own device path.
    std::shared_ptr<sim::SimDrive> plug(int port, const std::string& profile = "rom-a") {
        sim::SimProfile parsed;
        std::string error;
        EXPECT_TRUE(sim::ParseSimProfile(profile, parsed, error)) << error;
        auto drive = sim::MakeSimDrive(parsed);
        backend.plug(DevicePathOf(port), drive);
        EXPECT_TRUE(tree.plug(kRootHub, port + 1, {DevicePathOf(port)}));
        return drive;
    }
    void unplug(int port) {
        tree.unplug(kRootHub, port + 1);
        backend.unplug(DevicePathOf(port));
    }

    // The workers started by a pass have all ended.
    void waitForWorkers() { ASSERT_TRUE(station->waitForWorkers(std::chrono::seconds(20))); }
    PortBoxSnapshot box(int port) const { return station->box(port); }

    std::filesystem::path folder;
    std::string configPath;
    sim::SimUsbTree tree;
    sim::SimScsiBackend backend;
    RigBackend link{backend};
    FakeClock clock;
    CaptureTrace trace;
    NullTrace noTrace;
    bool traceOn = true;  // off for whole runs on many drives: they trace every command
    RecordingUi ui;
    UiPort* frontUi = nullptr;  // asked in place of ui when set
    StationSetup setup;
    std::unique_ptr<Station> station;
};

}  // namespace nalor::test
