// The enumeration rules over a simulated tree: what gets a record, how ports are numbered in
// both modes, the drive states, and the table limits.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "UsbTestSupport.h"
#include "platform/Trace.h"
#include "sim/SimDrive.h"
#include "sim/SimScsiBackend.h"
#include "sim/SimUsbTree.h"
#include "usb/UsbEnumeration.h"

namespace nalor::testing {
namespace {

// Each test gets a new fixture object, so the simulated tree, backend, trace and table start
// empty, and every test builds its own topology from scratch.
class SimEnumeration : public ::testing::Test {
protected:
    void SetUp() override {
        // enumerate() and hub() dereference this pointer, so neither may be called before SetUp
        // has run.
        topology = std::make_unique<UsbTopology>();
        ResetPortPresence(table);
    }
    int enumerate(int mode) {
        // The context is rebuilt on every call from references to the fixture's members, so
        // changes made to the tree or backend between calls are seen by the next walk.
        UsbEnumerationContext context{tree, scsi, trace};
        return Enumerate(context, mode, *topology, table);
    }
    // A drive the backend can open, on the given port.
    void plugDrive(const std::string& hub, int port, const std::string& path) {
        // The drive goes into the backend before its node goes into the tree. A node that is only
        // in the tree, like simGone below, cannot be opened and ends up as kPortDriveNotOpenable.
        scsi.plug(path, sim::MakeSimDrive(sim::SimProfile{}));
        // An ASSERT in a void helper ends only the helper. The calling test keeps running after a
        // failed plug.
        ASSERT_TRUE(tree.plug(hub, port, {path}));
    }
    const HubRecord& hub(const std::string& name) {
        // If the name is missing, the EXPECT records a failure and record 0 is returned, so the
        // caller still gets a valid reference.
        int h = FindHub(*topology, name);
        EXPECT_GE(h, 0) << name;
        return topology->gHubInfo.hubs[size_t(h < 0 ? 0 : h)];
    }

    sim::SimUsbTree tree;
    sim::SimScsiBackend scsi;
    CaptureTrace trace;
    std::unique_ptr<UsbTopology> topology;
    PortPresenceTable table;
};

TEST_F(SimEnumeration, HubOnlyModeNumbersTheExternalHubFromZero) {
    ASSERT_TRUE(tree.addRootHub("root", 6));
    ASSERT_TRUE(tree.addHub("root", 3, "hub", 4));
    plugDrive("root", 1, "simA");  // on the PC's own port: not a station port in this mode
    plugDrive("hub", 2, "simB");
    ASSERT_TRUE(tree.plug("hub", 3, {"simGone"}));              // node cannot be opened
    ASSERT_TRUE(tree.plug("hub", 4, {"simC", false}));          // no serial-number string
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);

    // Only two records are kept, root and hub. The drives on root and hub ports are not hubs, so
    // they get no record of their own.
    ASSERT_EQ(topology->hubCount, 2);
    const HubRecord& root = hub("root");
    EXPECT_EQ(root.PortState[0], kPortDriveOpened);
    EXPECT_EQ(root.PortState[2], kPortHub);
    for (uint8_t p : root.StationPort) EXPECT_EQ(p, kNoStationPort);
    const HubRecord& ext = hub("hub");
    EXPECT_EQ(ext.PortCount, 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ext.StationPort[size_t(k)], k);
    EXPECT_EQ(ext.StationPort[4], kNoStationPort);
    EXPECT_EQ(ext.PortState[1], kPortDriveOpened);
    EXPECT_STREQ(ext.DevicePath[1], "simB");
    EXPECT_EQ(ext.PortState[2], kPortDriveNotOpenable);
    EXPECT_EQ(ext.PortState[3], kPortEmpty);
    // The table is indexed by station port. simB sits on hub port 2, which is station 1. simGone
    // on port 3 is station 2 and counts as present even though it cannot be opened. simC on port 4
    // has no serial string, so station 3 stays 0.
    EXPECT_EQ(table[1].present, 1);
    EXPECT_EQ(table[2].present, 1);
    EXPECT_EQ(table[3].present, 0);
    EXPECT_EQ(scsi.openHandleCount(), 0u);  // every probe open was closed
}

TEST_F(SimEnumeration, PcModeNumbersRootHubsAcrossControllers) {
    ASSERT_TRUE(tree.addRootHub("rootA", 2));
    ASSERT_TRUE(tree.addRootHub("companion", 2, 0x0110));
    ASSERT_TRUE(tree.addRootHub("superspeed", 2, 0x0300));
    ASSERT_TRUE(tree.addRootHub("rootB", 3));
    ASSERT_TRUE(tree.addHub("rootA", 1, "hub", 4));
    plugDrive("hub", 1, "simA");
    plugDrive("rootB", 3, "simB");
    ASSERT_EQ(enumerate(kPortModePc), kEnumerateOk);

    // Records are made in walk order: rootA 0, hub 1, rootB 2. The root hubs marked 0x0110 and
    // 0x0300 get no record.
    ASSERT_EQ(topology->hubCount, 3);  // rootA, hub, rootB
    EXPECT_EQ(FindHub(*topology, "companion"), -1);
    EXPECT_EQ(FindHub(*topology, "superspeed"), -1);
    EXPECT_EQ(hub("hub").PortCount, 0);  // recorded, not walked
    EXPECT_EQ(hub("rootA").StationPort[0], 0);
    EXPECT_EQ(hub("rootA").StationPort[1], 1);
    // In this mode root ports are numbered across controllers: rootA takes 0 and 1, and rootB
    // takes 2, 3 and 4, so rootB's third port is station 4.
    EXPECT_EQ(hub("rootB").StationPort[2], 4);
    EXPECT_EQ(hub("rootB").PortState[2], kPortDriveOpened);
    EXPECT_EQ(table[4].present, 1);
    EXPECT_EQ(table[4].hubIndex, 2);
    EXPECT_EQ(table[0].present, 0);
}

TEST_F(SimEnumeration, SuperSpeedHubSideIsIgnored) {
    ASSERT_TRUE(tree.addRootHub("root", 4));
    ASSERT_TRUE(tree.addHub("root", 1, "hub3", 4, 0x0300));
    ASSERT_TRUE(tree.addHub("root", 2, "hub2", 4, 0x0210));
    ASSERT_TRUE(tree.addHub("root", 3, "hub31", 4, 0x0310));
    plugDrive("hub3", 1, "simSS");
    plugDrive("hub2", 1, "simHS");
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
    // The hubs marked 0x0300 and 0x0310 are left out, and their root ports read empty. Only root
    // and hub2 get records, and hub2 still numbers from 0 because root ports are not station ports
    // in this mode.
    ASSERT_EQ(topology->hubCount, 2);
    EXPECT_EQ(hub("root").PortState[0], kPortEmpty);
    EXPECT_EQ(hub("root").PortState[1], kPortHub);
    EXPECT_EQ(hub("root").PortState[2], kPortEmpty);
    EXPECT_EQ(hub("hub2").StationPort[0], 0);
    EXPECT_EQ(hub("hub2").PortState[0], kPortDriveOpened);
}

TEST_F(SimEnumeration, DriveWithUnitsNotReadyIsNotThereYet) {
    ASSERT_TRUE(tree.addRootHub("root", 2));
    plugDrive("root", 1, "simA");
    ASSERT_TRUE(tree.setUnitsReady("root", 1, false));
    ASSERT_EQ(enumerate(kPortModePc), kEnumerateOk);
    EXPECT_EQ(hub("root").PortState[0], kPortEmpty);
    EXPECT_EQ(table[0].present, 0);
    // The table is not reset between the two calls, so the second walk must set present itself
    // once the units report ready.
    ASSERT_TRUE(tree.setUnitsReady("root", 1, true));
    ASSERT_EQ(enumerate(kPortModePc), kEnumerateOk);
    EXPECT_EQ(table[0].present, 1);
}

TEST_F(SimEnumeration, HubThatCannotBeQueriedContributesNoPorts) {
    ASSERT_TRUE(tree.addRootHub("root", 4));
    ASSERT_TRUE(tree.addHub("root", 1, "dead", 4));
    ASSERT_TRUE(tree.addHub("root", 2, "live", 2));
    tree.setHubFails("dead", true);
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
    EXPECT_EQ(hub("dead").PortCount, 0);
    EXPECT_EQ(hub("live").StationPort[0], 0);
    // The dead hub is recorded with no ports and uses up no numbers, so only live's two ports are
    // counted.
    EXPECT_EQ(topology->nextStationPort, 2);
}

TEST_F(SimEnumeration, BadPortModeChangesNothing) {
    ASSERT_TRUE(tree.addRootHub("root", 4));
    ASSERT_EQ(enumerate(kPortModePc), kEnumerateOk);
    // This marker shows whether a rejected call wrote to the table. It must survive, just as the
    // hub count from the earlier good call must.
    table[0].inTest = 1;
    for (int mode : {0, 3, -1}) EXPECT_EQ(enumerate(mode), kEnumerateBadPortMode);
    EXPECT_EQ(topology->hubCount, 1);
    EXPECT_EQ(table[0].inTest, 1);
}

TEST_F(SimEnumeration, LimitsOfTheHubTable) {
    // Two root hubs of 16 ports, each port holding a 16-port hub: 34 hubs in all.
    for (const char* root : {"rootA", "rootB"}) {
        ASSERT_TRUE(tree.addRootHub(root, 16));
        for (int k = 1; k <= 16; ++k)
            ASSERT_TRUE(tree.addHub(root, k, std::string(root) + "-" + std::to_string(k), 16));
    }
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
    // Records fill in walk order: rootA is 0, rootA-1 to rootA-16 are 1 to 16, rootB is 17, and
    // rootB-1 to rootB-14 are 18 to 31. The record for rootB-14 at index 31 is the last one, so
    // rootB-15 and rootB-16 are dropped.
    ASSERT_EQ(topology->hubCount, kMaxHubRecords);
    EXPECT_STREQ(topology->gHubInfo.hubs[31].HubName, "rootB-14");
    EXPECT_EQ(FindHub(*topology, "rootB-15"), -1);
    EXPECT_EQ(hub("rootB").PortState[14], kPortHub);  // there, but not recorded

    // 30 external hubs of 16 ports: 480 numbers, none wrapping onto a station port.
    EXPECT_EQ(topology->nextStationPort, 480);
    int numbered = 0;
    for (int h = 0; h < topology->hubCount; ++h)
        for (uint8_t p : topology->gHubInfo.hubs[size_t(h)].StationPort)
            if (p != kNoStationPort) ++numbered;
    // The count runs on to 480, but only 255 ports hold a stored number. All the others hold
    // kNoStationPort.
    EXPECT_EQ(numbered, 255);
    EXPECT_EQ(hub("rootA-1").StationPort[0], 0);
    EXPECT_EQ(hub("rootA-1").StationPort[15], 15);
    EXPECT_EQ(hub("rootA-2").StationPort[0], 16);
}

TEST_F(SimEnumeration, PortsBeyondTheSixteenthAreNotRecorded) {
    ASSERT_TRUE(tree.addRootHub("root", 20));
    plugDrive("root", 16, "sim16");
    plugDrive("root", 17, "sim17");
    ASSERT_TRUE(tree.addRootHub("next", 2));
    plugDrive("next", 1, "simNext");
    ASSERT_EQ(enumerate(kPortModePc), kEnumerateOk);
    // The 20-port hub is cut down to 16 recorded ports. Its ports 17 to 20 take no numbers, so
    // next starts right at 16.
    EXPECT_EQ(hub("root").PortCount, kMaxHubPorts);
    EXPECT_EQ(hub("root").PortState[15], kPortDriveOpened);
    EXPECT_EQ(table[15].present, 1);
    // The next hub's ports start at 16: past the station's ports.
    EXPECT_EQ(hub("next").StationPort[0], 16);
    EXPECT_EQ(hub("next").PortState[0], kPortDriveOpened);
    int present = 0;
    for (const PortPresence& e : table) present += e.present;
    // Only simNext's station 16 falls outside the range the table counts here, so table[15] is the
    // one present entry.
    EXPECT_EQ(present, 1);
}

TEST_F(SimEnumeration, NamesLongerThanTheirFieldsAreNotRecorded) {
    ASSERT_TRUE(tree.addRootHub("root", 4));
    // 119 characters fit in the hub name field. The 120-character hub is not recorded, though root
    // still marks its port as kPortHub.
    ASSERT_TRUE(tree.addHub("root", 1, std::string(119, 'h'), 1));
    ASSERT_TRUE(tree.addHub("root", 2, std::string(120, 'H'), 1));
    // In the same way a 199-character device path is stored, while a 200-character one leaves the
    // port empty with an empty path.
    ASSERT_TRUE(tree.plug("root", 3, {std::string(199, 'p')}));
    ASSERT_TRUE(tree.plug("root", 4, {std::string(200, 'P')}));
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
    EXPECT_EQ(topology->hubCount, 2);
    EXPECT_EQ(FindHub(*topology, std::string(119, 'h')), 1);
    const HubRecord& root = hub("root");
    EXPECT_EQ(root.PortState[1], kPortHub);
    EXPECT_EQ(root.PortState[2], kPortDriveNotOpenable);
    EXPECT_EQ(std::string(root.DevicePath[2]), std::string(199, 'p'));
    EXPECT_EQ(root.PortState[3], kPortEmpty);
    EXPECT_EQ(root.DevicePath[3][0], '\0');
}

TEST_F(SimEnumeration, PlugAndUnplugWhileEnumerating) {
    ASSERT_TRUE(tree.addRootHub("root", 4));
    ASSERT_TRUE(tree.addHub("root", 1, "hub", 8));
    for (int k = 1; k <= 8; ++k) scsi.plug("sim" + std::to_string(k), sim::MakeSimDrive(sim::SimProfile{}));
    std::atomic<bool> stop{false};
    // The lambda holds references to the tree and to stop, so the thread must be joined before the
    // fixture is destroyed.
    std::thread plugger([&] {
        for (int round = 0; !stop; ++round) {
            const int k = 1 + round % 8;
            // Return values are ignored here because the port may already be full or already
            // empty. Each round plugs port k and empties the port three ahead of it.
            tree.plug("hub", k, {"sim" + std::to_string(k)});
            tree.unplug("hub", 1 + (round + 3) % 8);
            if (round % 50 == 0) {
                // Every 50 rounds hub2 is removed and put back, so a walk can meet root port 2 in
                // the middle of that change.
                tree.unplug("root", 2);
                tree.addHub("root", 2, "hub2", 4);
            }
        }
    });
    for (int pass = 0; pass < 200; ++pass) {
        ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
        // The walk may catch any state, so the test checks only for success and at most three
        // records: root, hub and hub2.
        ASSERT_LE(topology->hubCount, 3);
    }
    stop = true;
    plugger.join();
}

}  // namespace
}  // namespace nalor::testing
