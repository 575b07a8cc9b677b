// Scan passes on a simulated USB tree: titles, port states, the blinking indicator, the serial
// prompt and the start request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StationRig.h"
#include "station/AutoScan.h"
#include "usb/UsbEnumeration.h"

namespace nalor::test {
namespace {

class AutoScanTest : public ::testing::Test {
protected:
    void pass() {
        ASSERT_TRUE(rig.station->scanPass());
        rig.waitForWorkers();
    }
    StationRig rig{4};
};

TEST_F(AutoScanTest, PcPortsAreTitledAndEmptyPortsShowVacantOrUnassigned) {
    rig.plug(1);
    rig.make();
    // The first pass sees a new topology and decides presence anew at the next one.
    pass();
    EXPECT_EQ(rig.box(1).state, PORT_VACANT);
    pass();
    for (int p = 0; p < 4; ++p) {
        const PortBoxSnapshot box = rig.box(p);
        EXPECT_EQ(box.title, "Port " + std::to_string(p + 1) + "     (PC A-" + std::to_string(p + 1) + ")");
    }
    EXPECT_EQ(rig.box(0).state, PORT_VACANT);
    EXPECT_EQ(rig.box(0).icon, PortIcon::Vacant);
    EXPECT_EQ(rig.box(1).state, PORT_ATTACHED);
    EXPECT_EQ(rig.box(1).status, "Attached ...");
    EXPECT_EQ(rig.box(1).icon, PortIcon::Drive);
    EXPECT_EQ(rig.box(1).colours.background, (Rgb{128, 160, 255}));
    EXPECT_EQ(rig.box(4).title, "");
    EXPECT_EQ(rig.box(4).state, PORT_UNASSIGNED);
    EXPECT_EQ(rig.box(4).icon, PortIcon::None);
    // The scan opens and closes a drive within its pass.
    EXPECT_EQ(rig.backend.openHandleCount(), 0u);
}

TEST_F(AutoScanTest, HubModeTitlesExternalHubsAndAnAddedHubIsLetteredFromA) {
    StationRig hubs(2);
    ASSERT_TRUE(hubs.tree.addHub(kRootHub, 1, "hub-one", 4));
    hubs.setup.portMode = kPortModeHubOnly;
    Station& station = hubs.make();
    ASSERT_TRUE(station.scanPass());
    // Every record with ports is new at the first pass, the root hub's too, which takes 'A'.
    EXPECT_EQ(hubs.box(0).title, "Port 1     (Hub B-1)");
    EXPECT_EQ(hubs.box(3).title, "Port 4     (Hub B-4)");
    EXPECT_EQ(hubs.box(4).title, "");

    ASSERT_TRUE(hubs.tree.addHub(kRootHub, 2, "hub-two", 2));
    ASSERT_TRUE(station.scanPass());
    EXPECT_EQ(hubs.box(0).title, "Port 1     (Hub B-1)");
    EXPECT_EQ(hubs.box(4).title, "Port 5     (Hub A-1)");
    EXPECT_EQ(hubs.box(5).title, "Port 6     (Hub A-2)");
    EXPECT_EQ(hubs.box(5).state, PORT_VACANT);

    // Back to the computer's own ports: the root hub's two ports are the only titles.
    ASSERT_TRUE(station.setPortMode(1));
    ASSERT_TRUE(station.scanPass());
    EXPECT_EQ(hubs.box(0).title, "Port 1     (PC A-1)");
    EXPECT_EQ(hubs.box(1).title, "Port 2     (PC A-2)");
    EXPECT_EQ(hubs.box(4).title, "");
    EXPECT_EQ(hubs.box(4).state, PORT_UNASSIGNED);
    EXPECT_FALSE(station.setPortMode(3));
}

TEST_F(AutoScanTest, ModeChangeClearsEveryBoxFirst) {
    rig.make();
    pass();
    ASSERT_TRUE(rig.station->setPortMode(2));
    // No external hub: mode 2 numbers nothing, so the cleared boxes become unassigned.
    pass();
    for (int p = 0; p < kPortCount; ++p) {
        EXPECT_EQ(rig.box(p).title, "") << p;
        EXPECT_EQ(rig.box(p).state, PORT_UNASSIGNED) << p;
    }
}

TEST_F(AutoScanTest, DriveNotReadyWaitsAndBlinksTheIndicatorUntilReady) {
    rig.plug(0, "rom-a,not-ready=3");
    rig.plug(2, "rom-a,bridge=generic,not-ready=1000,reset-ready=0");
    rig.make();
    pass();
    std::vector<PortBoxState> states;
    for (int i = 0; i < 4; ++i) {
        pass();
        states.push_back(rig.box(0).state);
        EXPECT_EQ(rig.box(2).status, "Waiting ...");
        EXPECT_EQ(rig.box(2).colours.background, (Rgb{128, 160, 255}));
    }
    EXPECT_EQ(states, (std::vector<PortBoxState>{PORT_WAITING_ALT, PORT_WAITING, PORT_WAITING_ALT, PORT_ATTACHED}));
    EXPECT_EQ(rig.box(0).status, "Attached ...");

    // The generic bridge's line: each pass sets it up (enabled, high), then the blink writes
    // the level off, on, off, on.
    std::vector<uint32_t> blink;
    const std::vector<uint32_t> writes = rig.link.lineWrites();
    for (size_t i = 1; i < writes.size(); i += 2) blink.push_back(writes[i] & 0x900);
    EXPECT_EQ(blink, (std::vector<uint32_t>{0x100, 0x900, 0x100, 0x900}));
}

TEST_F(AutoScanTest, ReadyDriveAsksForItsSerialUntilOneIsValid) {
    rig.setup.config.askSerial = 1;
    rig.ui.queueText(std::string("AB 12"));
    rig.ui.queueText(std::string("AB-12_x.9"));
    rig.plug(3);
    Station& station = rig.make();
    pass();
    pass();
    EXPECT_EQ(rig.ui.prompts().size(), 2u);
    ASSERT_EQ(rig.ui.messages().size(), 1u);
    EXPECT_EQ(rig.ui.messages()[0].text, "Illgal Serial Number character = ' '");
    EXPECT_EQ(station.config().portSerial(3), "AB-12_x.9");
    EXPECT_EQ(rig.box(3).status, "Attached ...\r\n\r\n   Input Serial No.:\r\nAB-12_x.9\r\n");
    // Asked once per drive becoming ready, not at every pass.
    pass();
    EXPECT_EQ(rig.ui.prompts().size(), 2u);
}

TEST_F(AutoScanTest, StartWithNoDriveIsConsumedByTheNextPass) {
    Station& station = rig.make();
    pass();
    station.pressStart();
    pass();
    rig.plug(0);
    pass();
    pass();
    EXPECT_EQ(rig.box(0).state, PORT_ATTACHED);
    EXPECT_EQ(station.result(0).endedWorkers, 0u);
    EXPECT_EQ(station.core().presence[0].workerBusy.load(), 0);
}

TEST_F(AutoScanTest, ThreadPassesUntilStopped) {
    Station& station = rig.make();
    ASSERT_TRUE(station.start());
    EXPECT_FALSE(station.scanPass());
    EXPECT_FALSE(station.start());
    EXPECT_TRUE(station.stop(std::chrono::seconds(5)));
    EXPECT_TRUE(rig.trace.contains("[AutoScan] Stop\n"));
    EXPECT_FALSE(station.start());
    EXPECT_FALSE(station.scanPass());
}

}  // namespace
}  // namespace nalor::test
