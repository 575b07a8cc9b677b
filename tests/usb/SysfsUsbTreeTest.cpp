// The sysfs source and the enumeration over it, on a PC laid out in a scratch folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SysfsFixture.h"
#include "UsbTestSupport.h"
#include "platform/Trace.h"
#include "usb/SysfsUsbTree.h"
#include "usb/UsbEnumeration.h"

namespace nalor::testing {
namespace {

// Controllers: xHCI at 00:14.0 with its USB 2.0 root hub on bus 2 and its SuperSpeed root hub
// on bus 3, EHCI at 00:1d.0 on bus 1 and a USB 1.1 companion at 00:1d.1 on bus 4. So PCI
// order (2, 3, 1, 4) differs from bus order.
class SysfsPc : public ::testing::Test {
protected:
    void SetUp() override {
        dir = UsbTestFolder();
        fx = std::make_unique<SysfsFixture>(dir);
        fx->addRootHub(1, "0000:00:1d.0", 8);
        fx->addRootHub(2, "0000:00:14.0", 4);
        fx->addRootHub(3, "0000:00:14.0", 4, " 3.00", "5000");
        fx->addRootHub(4, "0000:00:1d.1", 2, " 1.10", "12");
        fx->linkPeers("usb2", "usb3", 4);

        fx->addHub("2-1", 4);                         // 4-port hub on xHCI port 1
        fx->addHub("2-2", 4);                         // USB 3 hub: USB 2.0 side...
        fx->addHub("3-2", 4, " 3.00", "5000");        // ...and SuperSpeed side
        fx->linkPeers("2-2", "3-2", 4);
        fx->addHub("1-3", 7, " 2.00");                // 7-port hub on EHCI port 3

        fx->addDrive("2-1.1", {"SN-A", 1, {{"sg1", "sdb"}}});
        fx->addDrive("2-1.2", {std::nullopt, 2, {{"sg2", "sdc"}}});         // no serial string
        fx->addDrive("2-1.3", {"SN-C", 3, {{"sg3", "sdd"}, {"", ""}}});     // second LUN not ready
        fx->addOtherDevice("2-1.4");
        fx->addDrive("3-2.4", {"SN-E", 4, {{"sg4", "sde"}}});               // at SuperSpeed
        fx->addDrive("1-3.5", {"SN-F", 5, {{"sg5", "sdf"}}});               // held by another program
        fx->addDrive("1-3.7", {"SN-G", 6, {{"", "sdg"}}});                  // no sg driver
        fx->addDrive("2-4", {"SN-H", 7, {{"sg7", "sdh"}}});                 // on the PC's own port
        fx->addDrive("3-3", {"SN-I", 8, {{"sg8", "sdi"}}});                 // own port, SuperSpeed
        scsi.held.insert(fx->devRoot() + "/sg5");
        tree = std::make_unique<SysfsUsbTree>(fx->sysRoot(), fx->devRoot());
        ResetPortPresence(table);
    }

    const HubRecord& hub(const std::string& name) {
        int h = FindHub(topology, name);
        EXPECT_GE(h, 0) << name;
        return topology.gHubInfo.hubs[size_t(h < 0 ? 0 : h)];
    }
    std::string node(const std::string& name) { return fx->devRoot() + "/" + name; }
    int enumerate(int mode) {
        UsbEnumerationContext context{*tree, scsi, trace};
        return Enumerate(context, mode, topology, table);
    }

    std::filesystem::path dir;
    std::unique_ptr<SysfsFixture> fx;
    std::unique_ptr<SysfsUsbTree> tree;
    HoldingScsi scsi;
    CaptureTrace trace;
    UsbTopology topology{};
    PortPresenceTable table;
};

TEST_F(SysfsPc, RootHubsComeInPciOrder) {
    auto roots = tree->rootHubs();
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0].name, "usb2");
    EXPECT_EQ(roots[1].name, "usb3");
    EXPECT_EQ(roots[1].usbVersion, 0x0300);
    EXPECT_EQ(roots[2].name, "usb1");
    EXPECT_EQ(roots[3].name, "usb4");
    EXPECT_EQ(roots[3].usbVersion, 0x0110);
}

TEST_F(SysfsPc, PortInfoReadsHubsDevicesAndSerials) {
    EXPECT_EQ(tree->hubPortCount("usb1"), 8);
    EXPECT_EQ(tree->hubPortCount("1-3"), 7);
    EXPECT_EQ(tree->hubPortCount("9-9"), -1);

    UsbPortInfo info;
    ASSERT_TRUE(tree->portInfo("usb2", 2, info));
    EXPECT_EQ(info.attached, UsbAttached::Hub);
    EXPECT_EQ(info.hubName, "2-2");
    EXPECT_EQ(info.usbVersion, 0x0210);
    ASSERT_TRUE(tree->portInfo("2-1", 1, info));
    EXPECT_EQ(info.attached, UsbAttached::Device);
    EXPECT_TRUE(info.hasSerialNumber);
    ASSERT_TRUE(tree->portInfo("2-1", 2, info));
    EXPECT_FALSE(info.hasSerialNumber);
    ASSERT_TRUE(tree->portInfo("1-3", 1, info));
    EXPECT_EQ(info.attached, UsbAttached::Nothing);
    // Empty on USB 2.0, a drive on the SuperSpeed peer port.
    ASSERT_TRUE(tree->portInfo("2-2", 4, info));
    EXPECT_EQ(info.attached, UsbAttached::Device);
    EXPECT_EQ(info.usbVersion, 0x0320);
    EXPECT_FALSE(tree->portInfo("7-1", 1, info));
}

TEST_F(SysfsPc, DrivePathPrefersSgAndWaitsForEveryUnit) {
    EXPECT_EQ(tree->drivePath("2-1", 1), node("sg1"));
    EXPECT_EQ(tree->drivePath("1-3", 7), node("sdg"));  // falls back to the block node
    EXPECT_EQ(tree->drivePath("2-1", 3), "");           // LUN 1 has no node yet
    EXPECT_EQ(tree->drivePath("2-1", 4), "");           // not mass storage
    EXPECT_EQ(tree->drivePath("2-2", 4), node("sg4"));
    EXPECT_EQ(tree->drivePath("1-3", 1), "");

    // LUN 1 becomes ready: the first unit's node is the drive's.
    fx->setUnit("2-1.3", 3, 1, {"sg9", "sdj"});
    EXPECT_EQ(tree->drivePath("2-1", 3), node("sg3"));

    // No sg node (udev not done yet): the block node stands in; with neither, not ready.
    fx->removeNode("sg1");
    EXPECT_EQ(tree->drivePath("2-1", 1), node("sdb"));
    fx->setUnit("2-1.1", 1, 0, {"sg1", ""});
    fx->removeNode("sg1");
    EXPECT_EQ(tree->drivePath("2-1", 1), "");

    // A unit that is neither disk nor CD-ROM.
    fx->setUnit("2-4", 7, 0, {"sg7", "", 1});
    EXPECT_EQ(tree->drivePath("usb2", 4), "");
}

TEST_F(SysfsPc, PortMode1NumbersTheRootHubPorts) {
    ASSERT_EQ(enumerate(kPortModePc), kEnumerateOk);
    // usb3 (SuperSpeed side) and usb4 (companion) get no record.
    ASSERT_EQ(topology.hubCount, 5);
    const char* order[] = {"usb2", "2-1", "2-2", "usb1", "1-3"};
    for (int h = 0; h < 5; ++h) EXPECT_STREQ(topology.gHubInfo.hubs[size_t(h)].HubName, order[h]);
    EXPECT_EQ(hub("2-1").PortCount, 0);
    EXPECT_EQ(hub("1-3").PortCount, 0);

    const HubRecord& xhci = hub("usb2");
    EXPECT_EQ(xhci.PortCount, 4);
    EXPECT_EQ(xhci.PortState[0], kPortHub);
    EXPECT_EQ(xhci.PortState[1], kPortHub);
    EXPECT_EQ(xhci.PortState[2], kPortDriveOpened);  // through the SuperSpeed peer
    EXPECT_EQ(xhci.PortState[3], kPortDriveOpened);
    EXPECT_EQ(std::string(xhci.DevicePath[2]), node("sg8"));
    EXPECT_EQ(std::string(xhci.DevicePath[3]), node("sg7"));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(xhci.StationPort[size_t(k)], k);
    const HubRecord& ehci = hub("usb1");
    EXPECT_EQ(ehci.PortState[2], kPortHub);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(ehci.StationPort[size_t(k)], 4 + k);
    EXPECT_EQ(topology.nextStationPort, 12);

    EXPECT_EQ(table[2].present, 1);
    EXPECT_EQ(table[3].present, 1);
    EXPECT_EQ(table[3].hubIndex, 0);
    EXPECT_EQ(table[3].hubPort, 3);
    EXPECT_EQ(table[0].present, 0);
}

TEST_F(SysfsPc, PortMode2NumbersTheExternalHubPorts) {
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
    ASSERT_EQ(topology.hubCount, 5);
    EXPECT_EQ(hub("2-1").PortCount, 4);
    EXPECT_EQ(hub("2-2").PortCount, 4);
    EXPECT_EQ(hub("1-3").PortCount, 7);
    for (const char* root : {"usb1", "usb2"})
        for (uint8_t p : hub(root).StationPort) EXPECT_EQ(p, kNoStationPort);

    const HubRecord& four = hub("2-1");
    EXPECT_EQ(four.PortState[0], kPortDriveOpened);
    EXPECT_EQ(std::string(four.DevicePath[0]), node("sg1"));
    EXPECT_EQ(four.PortState[1], kPortEmpty);  // no serial string
    EXPECT_EQ(four.PortState[2], kPortEmpty);  // second LUN not ready
    EXPECT_EQ(four.PortState[3], kPortEmpty);  // keyboard
    for (int k = 0; k < 4; ++k) EXPECT_EQ(four.StationPort[size_t(k)], k);

    const HubRecord& usb3 = hub("2-2");
    EXPECT_EQ(usb3.PortState[3], kPortDriveOpened);
    EXPECT_EQ(std::string(usb3.DevicePath[3]), node("sg4"));
    EXPECT_EQ(usb3.StationPort[0], 4);

    const HubRecord& seven = hub("1-3");
    EXPECT_EQ(seven.PortState[4], kPortDriveNotOpenable);
    EXPECT_EQ(std::string(seven.DevicePath[4]), node("sg5"));
    EXPECT_EQ(seven.PortState[6], kPortDriveOpened);
    EXPECT_EQ(std::string(seven.DevicePath[6]), node("sdg"));
    for (int k = 0; k < 7; ++k) EXPECT_EQ(seven.StationPort[size_t(k)], 8 + k);
    EXPECT_EQ(topology.nextStationPort, 15);

    // Held exclusively still counts as present; the scan finds out when it opens it.
    EXPECT_EQ(table[12].present, 1);
    EXPECT_EQ(table[0].present, 1);
    EXPECT_EQ(table[7].present, 1);
    EXPECT_EQ(table[1].present, 0);
    EXPECT_EQ(table[2].present, 0);
    EXPECT_EQ(table[15].seenState, kSeenSinceReset);
    EXPECT_TRUE(trace.contains("cannot be opened"));
}

TEST_F(SysfsPc, DriveIsResolvedAnewAfterItComesBackUnderAnotherNode) {
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
    EXPECT_EQ(std::string(hub("2-1").DevicePath[0]), node("sg1"));

    fx->removeDevice("2-1.1");
    fx->removeNode("sg1");
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
    EXPECT_EQ(hub("2-1").PortState[0], kPortEmpty);
    EXPECT_EQ(hub("2-1").DevicePath[0][0], '\0');
    EXPECT_EQ(table[0].present, 0);

    fx->addDrive("2-1.1", {"SN-A", 11, {{"sg11", "sdk"}}});
    ASSERT_EQ(enumerate(kPortModeHubOnly), kEnumerateOk);
    EXPECT_EQ(std::string(hub("2-1").DevicePath[0]), node("sg11"));
    EXPECT_EQ(table[0].present, 1);
}

TEST(SysfsUsbTree, MissingTreeGivesNothing) {
    SysfsUsbTree tree(UsbTestFolder().string() + "/nothing", "/nonexistent");
    EXPECT_TRUE(tree.rootHubs().empty());
    EXPECT_EQ(tree.hubPortCount("usb1"), -1);
    EXPECT_EQ(tree.drivePath("usb1", 1), "");
}

TEST(SysfsUsbTree, ParseUsbVersion) {
    struct Case {
        const char* text;
        uint16_t version;
    } cases[] = {{" 2.00", 0x0200}, {"3.10\n", 0x0310}, {" 1.10", 0x0110}, {"2", 0}, {"2.0", 0},
                 {"", 0},           {"x.00", 0},       {"2.000", 0},       {".00", 0}};
    for (const Case& c : cases) EXPECT_EQ(ParseUsbVersion(c.text), c.version) << c.text;
}

}  // namespace
}  // namespace nalor::testing
