// The port worker's steps with scripted verdicts in place of the LLF, on simulated drives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StationRig.h"
#include "transport/ResultCodes.h"
#include "platform/UnixSocket.h"
#include "station/HandlerLink.h"
#include "station/PortResultText.h"

namespace nalor::test {
namespace {

namespace fs = std::filesystem;

// Each case pairs a code, a location and a package number with the status text the port box shows.
// For location 0x00050302 the texts show BE=2,CH=1,CE=1, and only code 0x3F adds the line "Defect
// too much = 5".
TEST(PortResultText, FailAndPassTexts) {
    struct Case {
        bool selfTest;
        int32_t code;
        uint32_t location;
        uint8_t package;
        const char* text;
    };
    // Package numbers 1, 2 and 4 name SDP, DDP and QDP, while 3 gives Unknown. kNoErrorLocation
    // drops the package and location lines, leaving only the code.
    const Case cases[] = {
        {false, 0x3F, 0x00050302, 2,
         "Err Code = 0x3F\r\nDefect too much = 5\r\nPackage: DDP\r\n Err at BE=2,CH=1,CE=1"},
        {false, 0x11, 0x00050302, 1, "Err Code = 0x11\r\nPackage: SDP\r\n Err at BE=2,CH=1,CE=1"},
        {false, 0x13, 0x00000000, 4, "Err Code = 0x13\r\nPackage: QDP\r\n Err at BE=0,CH=0,CE=0"},
        {false, 0x13, 0x000001FF, 3, "Err Code = 0x13\r\nPackage: Unknown\r\n Err at BE=255,CH=1,CE=0"},
        {false, 0x3F, kNoErrorLocation, 2, "Err Code = 0x3F"},
        {true, 0x0E, kNoErrorLocation, 1, "Failed (SFT)! \r\nError code = 0x0E"},
    };
    for (const Case& c : cases) {
        // The case's text is streamed along with any failure so that a mismatch can be told apart
        // from the others.
        EXPECT_EQ(FailText(c.selfTest, c.code, c.location, c.package), c.text) << c.text;
    }
    // The expected sizes agree with 512-byte sectors: 15629355 × 512 bytes is about 7631.5 × 2^20,
    // and 7631.5 / 1024 is about 7.45.
    EXPECT_EQ(PassText(false, "SN0001", 15629355),
              "Serial No.:\r\nSN0001\r\n\r\nDisk size = 7631.5MB\r\n             = 7.45GB\r\n");
    // In self-test mode a pass shows a fixed text, with no serial number and no size.
    EXPECT_EQ(PassText(true, "SN0001", 15629355), "LLF for self test mode OK!!");
    // The label puts the code in two hex digits on its first line and Pass or Error on its second.
    EXPECT_EQ(ResultLabel(0), "0x00\nPass");
    EXPECT_EQ(ResultLabel(0x3F), "0x3F\nError");
}

// A verdict the scripted run leaves in the slot.
struct Verdict {
    // A code of 0 is a pass; any other value is left in the slot as the run's error code.
    int32_t code = 0;
    uint32_t location = kNoErrorLocation;
    uint8_t package = 1;
    // The default maxLba is the one that gives the 7631.5 MB pass text.
    uint32_t maxLba = 15629355;
};

class PortWorkerTest : public ::testing::Test {
protected:
    Station& make() {
        Station& s = rig.make();
        s.setLlfRunner([this](LlfEnv& env, PortSlot& slot, const ProductionConfig&, std::string& log) {
            // n counts runs across every port, so the first run of the test gets serial SN0
            // whichever port it is on.
            const int n = runs.fetch_add(1);
            const int port = slot.portIndex;
            // Only a port's first run takes its scripted verdict; every later run on that port
            // gets a default, passing Verdict.
            const Verdict v = portRuns[size_t(port)]++ == 0 ? first[size_t(port)] : Verdict{};
            {
                std::lock_guard lock(seenMutex);
                // A copy of the slot is kept before the run writes to it, so a test can check what
                // an earlier drive left behind. The mutex guards the vector because workers on
                // several ports run at once.
                seenAtStart.push_back(slot);
            }
            // These fields are filled on every run so that a later run on the same port can show
            // whether they were reset between drives.
            slot.refFlashId = {0x98, 0x3A, 0x98, 0xA3, 0x76};
            slot.totalDefects = 41;
            slot.badGroups = 3;
            slot.odbtBlocks[0][1] = 0x1037;
            slot.systemAreaWritten = true;
            slot.errorCode = v.code;
            slot.errorLocation = v.location;
            slot.packageType = v.package;
            slot.maxLba = v.maxLba;
            // The serial is stored in the shared configuration, and the pass text reads it from
            // there.
            env.station.sharedConfig->setPortSerial(slot.portIndex, "SN" + std::to_string(n));
            log += "run " + std::to_string(n);
        });
        return s;
    }
    // A pass, then the workers it started are waited for.
    void pass() {
        // A pass may start workers that are still running, so the wait makes their results visible
        // before any check.
        ASSERT_TRUE(rig.station->scanPass());
        rig.waitForWorkers();
    }
    size_t logFiles(int port) const {
        // Log folders are numbered from 1, so port 0 writes under PORT1.
        const fs::path folder = rig.folder / "PC1" / ("PORT" + std::to_string(port + 1));
        if (!fs::exists(folder)) return 0;
        size_t n = 0;
        // Only regular files count; a missing folder means no log was written.
        for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
        return n;
    }

    StationRig rig;
    std::atomic<int> runs{0};
    std::array<std::atomic<int>, kPortCount> portRuns{};
    // Fields left at their default make a port's first run pass as well.
    std::array<Verdict, kPortCount> first{};  // each port's first run; later runs pass
    std::mutex seenMutex;
    std::vector<PortSlot> seenAtStart;  // each run's slot as the run found it
};

TEST_F(PortWorkerTest, FailureShowsTextIconLabelAndIsCountedAndLogged) {
    first[0] = {kErrDefectRatio, 0x00050302, 2, 0};
    rig.plug(0);
    Station& station = make();
    pass();
    // The first pass numbers the ports and the second finds the drive, so the port shows as
    // attached before Start is pressed.
    pass();
    EXPECT_EQ(rig.box(0).state, PORT_ATTACHED);
    station.pressStart();
    pass();

    const PortBoxSnapshot box = rig.box(0);
    EXPECT_EQ(box.state, PORT_FAIL);
    // A failure paints the box red.
    EXPECT_EQ(box.colours.background, (Rgb{255, 0, 0}));
    EXPECT_EQ(box.status, "Err Code = 0x3F\r\nDefect too much = 5\r\nPackage: DDP\r\n Err at BE=2,CH=1,CE=1");
    EXPECT_EQ(box.icon, PortIcon::Fail);
    EXPECT_EQ(box.resultLabel, "0x3F\nError");
    EXPECT_EQ(station.yield().fail, 1);
    EXPECT_EQ(station.yield().count, 1);
    EXPECT_EQ(logFiles(0), 1u);
    EXPECT_EQ(station.result(0).outcome, PortOutcome::Failed);

    // The drive stays busy with its handle open until it leaves: a second Start does nothing.
    const PortPresence& e = station.core().presence[0];
    EXPECT_EQ(e.inTest.load(), 0);
    // After a failure the worker stays busy and keeps the handle open, which is why a second Start
    // starts no run.
    EXPECT_EQ(e.workerBusy.load(), 1);
    EXPECT_NE(station.core().slots[0].deviceHandle, kInvalidHandle);
    station.pressStart();
    pass();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(rig.trace.contains("[0] create handle = 0x"));

    rig.unplug(0);
    pass();
    EXPECT_EQ(station.core().slots[0].deviceHandle, kInvalidHandle);
    // Unplugging the drive closes its handle, leaving no handle open in the backend.
    EXPECT_EQ(rig.backend.openHandleCount(), 0u);
}

TEST_F(PortWorkerTest, PassShowsSerialAndDiskSize) {
    rig.plug(3);
    Station& station = make();
    pass();
    station.pressStart();
    pass();
    const PortBoxSnapshot box = rig.box(3);
    EXPECT_EQ(box.state, PORT_PASS);
    EXPECT_EQ(box.colours.background, (Rgb{127, 255, 0}));
    // SN0 comes from the run counter, since this is the first run of the test.
    EXPECT_EQ(box.status, "Serial No.:\r\nSN0\r\n\r\nDisk size = 7631.5MB\r\n             = 7.45GB\r\n");
    EXPECT_EQ(box.icon, PortIcon::Pass);
    EXPECT_EQ(box.resultLabel, "0x00\nPass");
    EXPECT_EQ(station.yield().pass, 1);
    EXPECT_EQ(logFiles(3), 1u);
    // The run wrote the selected configuration path into the record it saves serials to.
    EXPECT_EQ(std::string(station.config().snapshot().ownPath), rig.configPath);
}

TEST_F(PortWorkerTest, RetryResultPutsThePortBackToWaitingAndRunsAgainWithAutoLlf) {
    first[1] = {kErrRetry, kNoErrorLocation, 1, 0};
    rig.plug(1);
    Station& station = make();
    pass();
    station.pressStart();
    pass();
    PortBoxSnapshot box = rig.box(1);
    // A retry code sends the port back to waiting with an empty label, and the run is neither
    // counted in the yield nor logged.
    EXPECT_EQ(box.state, PORT_WAITING);
    EXPECT_EQ(box.status, "Waiting ...");
    EXPECT_EQ(box.resultLabel, "");
    EXPECT_EQ(station.yield().count, 0);
    EXPECT_EQ(logFiles(1), 0u);
    // The worker has ended and its handle is closed, so the scan can take the drive again.
    EXPECT_EQ(station.core().presence[1].workerBusy.load(), 0);
    EXPECT_EQ(station.core().slots[1].deviceHandle, kInvalidHandle);
    EXPECT_TRUE(rig.trace.contains("[1] close handle = 0x"));
    EXPECT_TRUE(rig.trace.contains("[1] end, th = 0x"));

    // Without Start or Auto LLF the drive only shows as attached again.
    pass();
    // Without Start or Auto LLF the next pass only shows the drive as attached and starts no run.
    EXPECT_EQ(rig.box(1).state, PORT_ATTACHED);
    EXPECT_EQ(runs.load(), 1);
    station.setAutoLlf(true);
    pass();
    // Auto LLF starts a second run on the same drive, and that run passes because only the first
    // run was scripted to retry.
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(rig.box(1).state, PORT_PASS);
    EXPECT_EQ(station.yield().count, 1);
    EXPECT_EQ(logFiles(1), 1u);
}

TEST_F(PortWorkerTest, DriveThatCannotBeOpenedFailsOnceUntilReplugged) {
    // The plug options make opening the drive fail.
    rig.plug(2, "rom-a,vanish-open=100000");
    Station& station = make();
    pass();
    const std::string before = rig.box(2).status;
    station.pressStart();
    pass();
    EXPECT_EQ(rig.box(2).state, PORT_FAIL);
    // The failed open leaves the status text as it was and starts no run.
    EXPECT_EQ(rig.box(2).status, before);
    EXPECT_EQ(station.result(2).outcome, PortOutcome::OpenFailed);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(station.yield().count, 0);
    EXPECT_EQ(logFiles(2), 0u);

    station.setAutoLlf(true);
    pass();
    pass();
    // Even with Auto LLF, two more passes do not start another worker for the same drive;
    // endedWorkers stays at 1.
    EXPECT_EQ(station.result(2).endedWorkers, 1u);
    EXPECT_EQ(rig.box(2).state, PORT_FAIL);

    station.setAutoLlf(false);
    rig.unplug(2);
    pass();
    EXPECT_EQ(rig.box(2).state, PORT_VACANT);
    // A replug with default options opens normally, so Start now gives a pass. It is the first
    // run, because the open failures never ran.
    rig.plug(2);
    pass();
    station.pressStart();
    pass();
    EXPECT_EQ(rig.box(2).state, PORT_PASS);
    EXPECT_EQ(runs.load(), 1);
}

// A drive that fails before its run learns anything must not go on record with the facts of
// the drive that was on the port before it.
TEST_F(PortWorkerTest, ANewDrivesRunFindsNothingOfTheDriveBeforeInTheSlot) {
    rig.plug(6);
    Station& station = make();
    pass();
    station.pressStart();
    pass();
    rig.unplug(6);
    pass();
    rig.plug(6);
    pass();
    station.pressStart();
    pass();
    ASSERT_EQ(runs.load(), 2);
    std::lock_guard lock(seenMutex);
    // Index 1 is the second run's slot as it found it, and every field the first run set must be
    // back at its zero value.
    const PortSlot& second = seenAtStart.at(1);
    EXPECT_EQ(second.maxLba, 0u);
    EXPECT_EQ(second.packageType, 0);
    EXPECT_EQ(second.refFlashId, (std::array<uint8_t, 5>{}));
    EXPECT_EQ(second.totalDefects, 0);
    EXPECT_EQ(second.badGroups, 0);
    EXPECT_EQ(second.odbtBlocks, PerCeTable{});
    EXPECT_FALSE(second.systemAreaWritten);
}

TEST_F(PortWorkerTest, WorkersStartAHundredMillisecondsApart) {
    for (int p : {5, 0, 9}) rig.plug(p);
    Station& station = make();
    pass();
    station.pressStart();
    // Sleeps are measured from here, so only the Start pass is counted.
    const uint64_t before = rig.clock.totalSlept();
    ASSERT_TRUE(station.scanPass());
    rig.waitForWorkers();
    // Nothing else in a pass with scripted runs sleeps.
    EXPECT_EQ(rig.clock.totalSlept() - before, 300u);
    for (int p : {0, 5, 9}) {
        EXPECT_EQ(station.result(p).outcome, PortOutcome::Passed) << p;
        // Each worker's presence entry records its own port index, whatever order the ports were
        // plugged in.
        EXPECT_EQ(station.core().presence[size_t(p)].portIndex.load(), p);
    }
}

// The threads of this process, as the kernel lists them.
size_t ProcessThreads() {
    size_t n = 0;
    // Each entry under /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(PortWorkerTest, ARunningPortHoldsOneThread) {
    // A sanitizer starts a thread of its own with the process's first one.
    std::thread([] {}).join();
    constexpr size_t kPorts = 4;
    for (int p = 0; p < int(kPorts); ++p) rig.plug(p);
    Station& station = rig.make();
    std::mutex m;
    std::condition_variable cv;
    size_t running = 0;
    bool release = false;
    // Runs that wait until every port runs (or the station stops): kPorts threads at least.
    station.setLlfRunner([&](LlfEnv& env, PortSlot&, const ProductionConfig&, std::string&) {
        std::unique_lock lock(m);
        ++running;
        cv.notify_all();
        while (!release && env.station.abortRequest.load() == 0) cv.wait_for(lock, std::chrono::milliseconds(5));
    });
    pass();
    pass();
    // The baseline is taken with every drive found but no run started.
    const size_t before = ProcessThreads();
    station.pressStart();
    ASSERT_TRUE(station.scanPass());
    size_t during = 0;
    bool allRunning = false;
    {
        std::unique_lock lock(m);
        // The count is taken while all four runs are blocked inside the lock, so every worker
        // thread is alive at that moment.
        allRunning = cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == kPorts; });
        during = ProcessThreads();
        release = true;
    }
    rig.waitForWorkers();
    ASSERT_TRUE(allRunning);
    // Four running ports may add at most four threads to the baseline.
    EXPECT_LE(during, before + kPorts);
}

// Handler mode: only loaded sockets run; the last one sends the results.
TEST_F(PortWorkerTest, HandlerModeStartsOnlyLoadedSocketsAndReportsTheLastOne) {
    // mkdtemp keeps the socket folder path short.
    char pattern[] = "/tmp/nalor-station-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    first[0] = {0x13, kNoErrorLocation, 1, 0};
    rig.setup.settings.autoHandler = 1;
    // Ports 1 and 13 have drives, but their sockets are not loaded by the start below.
    for (int p : {0, 1, 4, 13}) rig.plug(p);
    Station& station = make();
    // The station keeps a pointer to this local link, so the link is closed only after the station
    // has stopped.
    HandlerLink link(rig.trace, rig.clock, station.presenceTable(), dir);
    ASSERT_EQ(link.open(), 0);
    station.setHandlerLink(&link);
    UnixSocket handler;
    ASSERT_EQ(handler.bind(SocketPath(dir, kHandlerSocketName)), 0);
    pass();

    std::array<uint8_t, kLinkBlockSize> start{};
    start[0] = 0x30;
    // Only sockets 0 and 4 are loaded; the reply byte stays 0.
    start[3 + 0] = 1;
    start[3 + 4] = 1;
    ASSERT_EQ(handler.sendTo(SocketPath(dir, kStationSocketName), start.data(), start.size()), 0);
    ASSERT_GE(link.serviceOnce(), 1);
    // This pass takes the start and runs only the loaded ports: port 0 fails with 0x13 and port 4
    // passes.
    pass();

    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(station.result(0).outcome, PortOutcome::Failed);
    EXPECT_EQ(station.result(4).outcome, PortOutcome::Passed);
    EXPECT_EQ(station.result(1).outcome, PortOutcome::None);
    EXPECT_EQ(station.result(13).outcome, PortOutcome::None);
    // Ports 1 and 13 still get a worker, which stays busy and is traced as issued, but no run
    // starts on either, so their outcome stays None.
    EXPECT_EQ(station.core().presence[1].workerBusy.load(), 1);
    EXPECT_EQ(station.core().presence[13].workerBusy.load(), 1);
    EXPECT_TRUE(rig.trace.contains("thread 1 is issued"));
    EXPECT_TRUE(rig.trace.contains("thread 13 is issued"));
    EXPECT_FALSE(station.anyInTest());

    // One results message, sent by the worker that finished last.
    ASSERT_TRUE(handler.waitReadable(2000));
    Datagram results;
    ASSERT_EQ(handler.receive(results), 0);
    // A single results message arrives, holding the codes of sockets 0 and 4.
    EXPECT_EQ(results.data[0], 0x40);
    EXPECT_EQ(results.data[3 + 0], 0x13);
    EXPECT_EQ(results.data[3 + 4], 0x00);
    EXPECT_FALSE(handler.waitReadable(50));

    // Stopping the station before closing the link means no worker can still reach the link
    // through its pointer.
    rig.station->stop(std::chrono::seconds(5));
    link.close();
    handler.close();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace nalor::test
