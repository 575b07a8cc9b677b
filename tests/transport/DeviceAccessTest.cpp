/*
 * Exercises the device layer against a scripted SCSI fake, which fails opens and ready checks a
 * set number of times, and a fake clock. The tests cover opening and closing a handle, how OS
 * errors are traced, the ready check, reconnecting and the elapsed-time progress text. Each check
 * reads the trace text, the fake's records of opened paths, ready checks and closed handles, or
 * the clock's sleeps.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeScsi.h"
#include "station/PortDisplay.h"
#include "transport/DeviceAccess.h"
#include "transport/Progress.h"

namespace nalor {
namespace {

struct DeviceRig : test::Rig<test::ScriptedScsi> {
    DeviceRig() {
        // Each rig starts with a device path and no open handle.
        std::strcpy(slot.devicePath, "/dev/sg4");
        slot.deviceHandle = kInvalidHandle;
    }
};

TEST(DeviceAccess, OpenFailureTracesPathAndOsError) {
    DeviceRig rig;
    // With one scripted failure, the first open traces the path and the OS error, and the second
    // open succeeds on the same path.
    rig.scsi.openFailures = 1;
    rig.scsi.errorMessage = "No such file or directory";
    EXPECT_EQ(OpenDevice(rig.transport, rig.slot), kInvalidHandle);
    EXPECT_EQ(rig.trace.text(),
              "\nCreate Handle failed for Dev:\n/dev/sg4\n"
              "\n[OS Error Code]: 2\n[OS Error Msg.]: No such file or directory\n\n");
    EXPECT_NE(OpenDevice(rig.transport, rig.slot), kInvalidHandle);
    EXPECT_EQ(rig.scsi.openedPaths, (std::vector<std::string>{"/dev/sg4", "/dev/sg4"}));
}

TEST(DeviceAccess, UnterminatedDevicePathStaysInsideTheField) {
    DeviceRig rig;
    // The path field is filled with no terminating zero; the open uses exactly kDevicePathSize
    // characters, the whole field.
    std::memset(rig.slot.devicePath, 'x', sizeof rig.slot.devicePath);
    OpenDevice(rig.transport, rig.slot);
    ASSERT_EQ(rig.scsi.openedPaths.size(), 1u);
    EXPECT_EQ(rig.scsi.openedPaths[0].size(), kDevicePathSize);
}

TEST(DeviceAccess, CloseAlwaysLeavesTheHandleInvalid) {
    DeviceRig rig;
    DeviceHandle handle = 12;
    // CloseDevice returns 1 on success and 0 on failure, and leaves the handle invalid both times;
    // only the failure is traced.
    EXPECT_EQ(CloseDevice(rig.transport, handle), 1);
    EXPECT_EQ(handle, kInvalidHandle);
    EXPECT_EQ(rig.trace.text(), "");
    EXPECT_EQ(CloseDevice(rig.transport, handle), 0);
    EXPECT_EQ(handle, kInvalidHandle);
    EXPECT_EQ(rig.trace.text(), "\nClose Handle Failed!!\n\n[OS Error Code]: 9\n[OS Error Msg.]: Simulated failure\n\n");
}

TEST(DeviceAccess, OsErrorTextIsCutTo499Characters) {
    DeviceRig rig;
    rig.scsi.errorMessage = std::string(600, 'm');
    // A 600-character message is cut to 499 characters in the trace.
    ReportOsError(rig.transport, 5);
    EXPECT_EQ(rig.trace.text(), "\n[OS Error Code]: 5\n[OS Error Msg.]: " + std::string(499, 'm') + "\n\n");
}

TEST(DeviceAccess, ReadyCheckIsSilentTestUnitReadyWithOneSecond) {
    DeviceRig rig;
    // One scripted not-ready check gives EBUSY, then the next gives 0. The last timeout the fake
    // saw is 1, and nothing is traced.
    rig.scsi.readyFailures = 1;
    EXPECT_EQ(ReadyCheck(rig.transport, 3), EBUSY);
    EXPECT_EQ(ReadyCheck(rig.transport, 3), 0);
    EXPECT_EQ(rig.scsi.lastReadyTimeout, 1u);
    EXPECT_EQ(rig.trace.text(), "");
}

TEST(ReconnectDevice, GivesUpAfterTenOpensOrTenReadyChecks) {
    struct Case {
        const char* name;
        int openFailures;
        int readyFailures;
        int result;
        size_t opens;
        int readyChecks;
        size_t closes;
        uint32_t sleeps;
        bool endsOpen;
    };
    // A failed open is followed by a 1000 ms sleep and retried, up to ten opens. A failed ready
    // check closes the handle and sleeps before the next open, up to ten checks. So "ready on
    // third check" makes 3 opens, 3 checks, 2 closes and 2 sleeps. "never ready" ends with an
    // eleventh open after its tenth close: result −1 with the handle left open.
    const Case cases[] = {
        {"ready at once", 0, 0, 0, 1, 1, 0, 0, true},
        {"appears on tenth open", 9, 0, 0, 10, 1, 0, 9, true},
        {"never appears", 10, 0, -1, 10, 0, 0, 10, false},
        {"ready on third check", 0, 2, 0, 3, 3, 2, 2, true},
        {"never ready", 0, -1, -1, 11, 10, 10, 10, true},
    };
    for (const auto& c : cases) {
        DeviceRig rig;
        rig.scsi.openFailures = c.openFailures;
        rig.scsi.readyFailures = c.readyFailures;
        EXPECT_EQ(ReconnectDevice(rig.transport, rig.slot, false), c.result) << c.name;
        EXPECT_EQ(rig.scsi.openedPaths.size(), c.opens) << c.name;
        EXPECT_EQ(rig.scsi.readyChecks, c.readyChecks) << c.name;
        EXPECT_EQ(rig.scsi.closedHandles.size(), c.closes) << c.name;
        EXPECT_EQ(rig.clock.sleepCount(), c.sleeps) << c.name;
        EXPECT_EQ(rig.clock.totalSlept(), uint64_t(c.sleeps) * 1000) << c.name;
        EXPECT_EQ(rig.slot.deviceHandle != kInvalidHandle, c.endsOpen) << c.name;
    }
}

TEST(ReconnectDevice, RefreshesProgressTextWhileWaiting) {
    DeviceRig rig;
    ProgressModel bar;
    rig.slot.progressBar = &bar;
    rig.slot.startTick = rig.clock.tickMs();
    rig.slot.progressPercent = 40;
    // Two failed opens and one failed ready check make three 1000 ms sleeps, shown as 3.0 Sec; the
    // percent stays at the slot's 40.
    rig.scsi.openFailures = 2;
    rig.scsi.readyFailures = 1;
    ASSERT_EQ(ReconnectDevice(rig.transport, rig.slot, true), 0);
    const auto shown = bar.snapshot();
    EXPECT_EQ(shown.text, "3.0 Sec, 40%");
    EXPECT_EQ(shown.percent, 40);
    EXPECT_EQ(shown.version, 4u);  // after each of three pauses and once at the end

    // With the last argument false, the bar is never updated, even though one open fails.
    ProgressModel quiet;
    rig.slot.progressBar = &quiet;
    rig.scsi.openFailures = 1;
    ASSERT_EQ(ReconnectDevice(rig.transport, rig.slot, false), 0);
    EXPECT_EQ(quiet.snapshot().version, 0u);
}

TEST(ShowProgress, ElapsedSecondsWithOneDecimalAndPercent) {
    DeviceRig rig;
    rig.slot.startTick = rig.clock.tickMs();
    ShowProgress(rig.transport, rig.slot, 7);  // no bar: only the percentage is kept
    EXPECT_EQ(rig.slot.progressPercent, 7);
    ProgressModel bar;
    rig.slot.progressBar = &bar;
    // 1540 ms shows as 1.5 Sec, and 120000 ms later as 121.5 Sec: elapsed seconds with one
    // decimal.
    rig.clock.advance(1540);
    ShowProgress(rig.transport, rig.slot, 8);
    EXPECT_EQ(bar.snapshot().text, "1.5 Sec, 8%");
    rig.clock.advance(120000);
    ShowProgress(rig.transport, rig.slot, 100);
    EXPECT_EQ(bar.snapshot().text, "121.5 Sec, 100%");
    EXPECT_EQ(bar.snapshot().percent, 100);
}

}  // namespace
}  // namespace nalor
