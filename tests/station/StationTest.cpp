// Whole production flows: real LLF runs on simulated drives behind a simulated USB tree.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "StationRig.h"
#include "config/ConfigFile.h"
#include "transport/ResultCodes.h"
#include "config/SerialNumbers.h"

namespace nalor::test {
namespace {

namespace fs = std::filesystem;

size_t FilesIn(const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

class StationTest : public ::testing::Test {
protected:
    void pass() {
        ASSERT_TRUE(rig.station->scanPass());
        rig.waitForWorkers();
    }
    fs::path portFolder(int port) const { return rig.folder / "PC1" / ("PORT" + std::to_string(port + 1)); }
    StationRig rig;
};

// The verdict one LLF run gives on a fresh drive of the profile outside the station.
int32_t ReferenceCode(const std::string& profile, ProductionConfig config, const fs::path& scratch) {
    sim::SimProfile parsed;
    std::string error;
    EXPECT_TRUE(sim::ParseSimProfile(profile, parsed, error)) << error;
    sim::SimScsiBackend backend;
    backend.plug("ref", sim::MakeSimDrive(parsed));
    SetText(config.ownPath, (scratch / "reference.cfg").string());
    NullTrace trace;
    FakeClock clock;
    RecordingUi ui;
    SharedConfig shared(config);
    StationContext context;
    context.sharedConfig = &shared;
    Transport transport{backend, trace, clock, context.controller};
    LlfEnv env{transport, ui, context};
    PortSlot slot = MakeInitialSlot(0);
    SetText(slot.devicePath, std::string("ref"));
    slot.deviceHandle = backend.open("ref").handle;
    std::string log;
    DefaultLlfRunner()(env, slot, config, log);
    backend.close(slot.deviceHandle);
    return slot.errorCode;
}

TEST_F(StationTest, SixteenDrivesOneStartSixteenResults) {
    // Drives that fail on purpose, each with the code its fault ends the run with.
    const std::map<int, std::pair<const char*, int32_t>> failing = {
        {2, {"rom-a,ddr-init=fail", kErrDdrInit}},
        {5, {"rom-a,dram-check=fail", kErrDramTest}},
        {9, {"rom-a,dram-flip=0x80080010:3", kErrDramTest}},
        {14, {"rom-a,rom=0x161E0D3D", kErrNotSupported}},
    };
    // The others end as the LLF ends on such a drive by itself. Their flash carries its ODBTs
    // and nothing is erased, which keeps sixteen whole runs short.
    rig.setup.config.eraseType = 2;
    const int32_t healthy = ReferenceCode("rom-a,odbt=built,seed=1", rig.setup.config, rig.folder);
    rig.traceOn = false;
    for (int p = 0; p < kPortCount; ++p) {
        auto f = failing.find(p);
        rig.plug(p, f != failing.end() ? f->second.first : "rom-a,odbt=built,seed=" + std::to_string(p + 1));
    }
    Station& station = rig.make();
    pass();
    pass();
    station.pressStart();
    pass();

    std::set<std::string> serials;
    int passes = 0;
    for (int p = 0; p < kPortCount; ++p) {
        const PortRunRecord r = station.result(p);
        auto f = failing.find(p);
        const int32_t expected = f != failing.end() ? f->second.second : healthy;
        EXPECT_EQ(r.errorCode, expected) << p;
        EXPECT_EQ(r.outcome, expected == 0 ? PortOutcome::Passed : PortOutcome::Failed) << p;
        EXPECT_EQ(rig.box(p).state, expected == 0 ? PORT_PASS : PORT_FAIL) << p;
        passes += expected == 0 ? 1 : 0;
        if (!r.serial.empty()) {
            EXPECT_TRUE(serials.insert(r.serial).second) << "serial given twice: " << r.serial;
        }
        EXPECT_EQ(r.countedRuns, 1u) << p;
        EXPECT_EQ(FilesIn(portFolder(p)), 1u) << p;
        EXPECT_EQ(fs::path(r.logFile).parent_path(), portFolder(p)) << p;
    }
    const YieldSnapshot y = station.yield();
    EXPECT_EQ(y.pass, passes);
    EXPECT_EQ(y.fail, kPortCount - passes);
    EXPECT_EQ(y.count, kPortCount);
    EXPECT_FALSE(station.anyInTest());
    if (healthy == 0) {
        EXPECT_EQ(serials.size(), 12u);
    }

    // The base serial went on by one for every serial handed out, and was saved.
    std::string next = "NS2612000001";
    for (size_t i = 0; i < serials.size(); ++i) next = NextSerial(next, false);
    ProductionConfig saved;
    NullTrace quiet;
    ASSERT_EQ(LoadConfig(quiet, rig.configPath, saved), 1);
    EXPECT_EQ(std::string(saved.serial), next);

    EXPECT_TRUE(station.stop(std::chrono::seconds(10)));
    EXPECT_EQ(rig.backend.openHandleCount(), 0u);
}

TEST_F(StationTest, UnpluggedMidRunFailsWithALogAndTheNextDriveRunsOnTheNextStart) {
    const int32_t healthy = ReferenceCode("rom-a,odbt=built", rig.setup.config, rig.folder);
    rig.traceOn = false;
    rig.plug(7);
    Station& station = rig.make();
    pass();
    pass();
    rig.link.pullAfter(DevicePathOf(7), 40, [this] { rig.unplug(7); });
    station.pressStart();
    pass();

    PortRunRecord r = station.result(7);
    EXPECT_EQ(r.outcome, PortOutcome::Failed);
    EXPECT_NE(r.errorCode, 0);
    EXPECT_EQ(FilesIn(portFolder(7)), 1u);
    EXPECT_EQ(rig.box(7).state, PORT_FAIL);

    pass();  // the scan sees the port empty and frees it
    EXPECT_EQ(rig.box(7).state, PORT_VACANT);
    EXPECT_EQ(rig.box(7).status, "");
    EXPECT_EQ(rig.box(7).resultLabel, "");
    EXPECT_EQ(station.core().slots[7].deviceHandle, kInvalidHandle);

    rig.plug(7, "rom-a,odbt=built");
    pass();
    EXPECT_EQ(rig.box(7).state, PORT_ATTACHED);
    rig.clock.advance(2000);  // the next log gets a name of its own
    station.pressStart();
    pass();
    r = station.result(7);
    EXPECT_EQ(r.errorCode, healthy);
    EXPECT_EQ(r.countedRuns, 2u);
    EXPECT_EQ(FilesIn(portFolder(7)), 2u);
    EXPECT_EQ(station.yield().count, 2);
}

TEST_F(StationTest, StopEndsRunningWorkersJoinsAndClosesEveryHandle) {
    std::mutex m;
    std::condition_variable cv;
    int waiting = 0;
    for (int p : {0, 1, 2}) rig.plug(p);
    Station& station = rig.make();
    // Runs that wait for the stop, then go on as a real run would.
    station.setLlfRunner([&](LlfEnv& env, PortSlot& slot, const ProductionConfig& config, std::string& log) {
        {
            std::lock_guard lock(m);
            ++waiting;
        }
        cv.notify_all();
        while (env.station.abortRequest.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DefaultLlfRunner()(env, slot, config, log);
    });
    ASSERT_TRUE(station.scanPass());
    station.pressStart();
    ASSERT_TRUE(station.scanPass());
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == 3; }));
    }
    EXPECT_TRUE(station.anyInTest());
    EXPECT_TRUE(station.stop(std::chrono::seconds(10)));
    for (int p : {0, 1, 2}) {
        const PortRunRecord r = station.result(p);
        EXPECT_EQ(r.outcome, PortOutcome::Stopped) << p;
        EXPECT_EQ(r.verdict, Verdict::Error) << p;
        // The stopped run keeps its log, which says so.
        EXPECT_EQ(FilesIn(portFolder(p)), 1u) << p;
        EXPECT_NE(nalor::testing::ReadBytes(r.logFile).find("stopped by operator"), std::string::npos) << p;
        EXPECT_EQ(station.core().slots[size_t(p)].deviceHandle, kInvalidHandle) << p;
    }
    EXPECT_EQ(station.yield().count, 0);
    EXPECT_EQ(rig.backend.openHandleCount(), 0u);
}

}  // namespace
}  // namespace nalor::test
