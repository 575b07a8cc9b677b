// The port device table's rules: first sight after a reset, arrivals, departures, seen states.
#include <gtest/gtest.h>

#include <memory>

#include "usb/PortPresence.h"

namespace nalor {
namespace {

// Before each test this fixture builds two hub records and resets the table. Only hub record 1
// maps its ports to station ports, so the table entries under test are 0 to 3.
class PresenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        topology = std::make_unique<UsbTopology>();
        ClearTopology(*topology);
        // Hub record 1 with 4 ports numbered 0..3; record 0 is a root hub without numbers.
        topology->hubCount = 2;
        topology->gHubInfo.hubs[0].StationPort.fill(kNoStationPort);
        topology->gHubInfo.hubs[0].PortCount = 2;
        HubRecord& hub = topology->gHubInfo.hubs[1];
        hub.StationPort.fill(kNoStationPort);
        hub.PortCount = 4;
        // Port k of hub 1 feeds station port k, so table[k] follows PortState[k].
        for (uint8_t k = 0; k < 4; ++k) hub.StationPort[k] = k;
        ResetPortPresence(table);
    }
    // Sets the state of port k on hub record 1, the hub that has station numbers.
    void state(int k, uint8_t s) { topology->gHubInfo.hubs[1].PortState[size_t(k)] = s; }
    void update() { UpdatePortPresence(*topology, table); }

    std::unique_ptr<UsbTopology> topology;
    PortPresenceTable table;
};

TEST_F(PresenceTest, FirstSightAfterResetTakesTheStateAsItIs) {
    // An opened drive and a drive that cannot be opened both count as present. A hub does not, and
    // neither does a port left in its cleared state.
    state(0, kPortDriveOpened);
    state(1, kPortDriveNotOpenable);
    state(2, kPortHub);
    update();
    EXPECT_EQ(table[0].present, 1);
    EXPECT_EQ(table[1].present, 1);
    EXPECT_EQ(table[2].present, 0);
    EXPECT_EQ(table[3].present, 0);
    // hubIndex and hubPort record where the drive sits: record 1, port 1.
    EXPECT_EQ(table[1].hubIndex, 1);
    EXPECT_EQ(table[1].hubPort, 1);
    // Right after a reset, the first update marks every entry as seen, including ports that no hub
    // maps to.
    for (int p = 0; p < kStationPortCount; ++p) EXPECT_EQ(table[size_t(p)].seenState, kSeenSinceReset) << p;

    // Ports 4..15 were not in this enumeration: now "not seen".
    update();
    EXPECT_EQ(table[4].seenState, kNotSeen);
    EXPECT_EQ(table[0].seenState, kSeenSinceReset);
}

TEST_F(PresenceTest, DriveLeavesUnlessUnderTest) {
    state(0, kPortDriveOpened);
    state(1, kPortDriveOpened);
    update();
    // Setting inTest on an entry keeps it present after its port empties. Clearing inTest lets the
    // next update remove it.
    table[1].inTest = 1;
    state(0, kPortEmpty);
    state(1, kPortEmpty);
    update();
    EXPECT_EQ(table[0].present, 0);
    EXPECT_EQ(table[1].present, 1);  // its worker still runs
    table[1].inTest = 0;
    update();
    EXPECT_EQ(table[1].present, 0);
}

TEST_F(PresenceTest, ArrivalNeedsAFreePort) {
    update();
    state(0, kPortDriveNotOpenable);
    state(1, kPortDriveOpened);
    // A busy worker blocks an arrival on that entry. Port 0, whose worker is free, is taken at
    // once.
    table[1].workerBusy = 1;  // the previous drive's worker has not been released yet
    update();
    EXPECT_EQ(table[0].present, 1);
    EXPECT_EQ(table[0].hubIndex, 1);
    EXPECT_EQ(table[0].hubPort, 0);
    EXPECT_EQ(table[1].present, 0);
    table[1].workerBusy = 0;
    update();
    EXPECT_EQ(table[1].present, 1);
}

TEST_F(PresenceTest, StationPortsBeyondTheTableAreIgnored) {
    HubRecord& hub = topology->gHubInfo.hubs[1];
    // Station number 15 is inside the table and gets the drive from port 0. Numbers 16 and 200 are
    // outside it and are dropped without touching any entry, and kNoStationPort maps nowhere.
    hub.StationPort = {15, 16, 200, kNoStationPort};
    for (int k = 0; k < 4; ++k) state(k, kPortDriveOpened);
    update();
    EXPECT_EQ(table[15].present, 1);
    EXPECT_EQ(table[15].hubPort, 0);
    for (int p = 0; p < 15; ++p) EXPECT_EQ(table[size_t(p)].present, 0) << p;
}

TEST_F(PresenceTest, ResetClearsEveryField) {
    state(0, kPortDriveOpened);
    update();
    // Every field, whether set by hand or by update, must return to zero after a reset. seenState
    // goes back to kNotSeenSinceReset, a different value from kNotSeen.
    table[0].workerBusy = 1;
    table[0].inTest = 1;
    table[0].portIndex = 7;
    ResetPortPresence(table);
    EXPECT_EQ(table[0].present, 0);
    EXPECT_EQ(table[0].workerBusy, 0);
    EXPECT_EQ(table[0].inTest, 0);
    EXPECT_EQ(table[0].portIndex, 0);
    EXPECT_EQ(table[0].hubIndex, 0);
    EXPECT_EQ(table[0].seenState, kNotSeenSinceReset);
}

}  // namespace
}  // namespace nalor
