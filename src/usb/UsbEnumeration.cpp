/*
 * Builds one scan pass's view of the station. BuildHubTable clears the topology, records the
 * usable root hubs and, in hub-only mode, walks the external hubs below them. NumberStationPorts
 * then gives the recorded ports station numbers in record order. UpdatePortPresence folds the
 * result into the shared port table. Each drive found on a port is opened once and closed at once,
 * so its port state tells an openable drive from one that cannot be opened. The steps must run in
 * this order, because numbering reads the port counts and root flags set while building.
 */
#include "usb/UsbEnumeration.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace nalor {
namespace {

// The copy is cut at size - 1 bytes and always terminated. size must be at least 1.
void CopyBounded(char* field, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The new record's index, or -1 when the table is full or the name does not fit.
int AddHub(UsbEnumerationContext& context, UsbTopology& topology, const std::string& name, bool root) {
    if (topology.hubCount >= kMaxHubRecords) {
        NALOR_TRACE(context.trace, "[UsbEnum] Hub table full, %s not recorded\n", name.c_str());
        return -1;
    }
    // A name that does not fit is refused rather than cut, because EnumerateHub passes the stored
    // name back to the tree.
    if (name.size() >= kHubNameSize) {
        NALOR_TRACE(context.trace, "[UsbEnum] Hub name too long, not recorded: %s\n", name.c_str());
        return -1;
    }
    const int r = topology.hubCount++;
    HubRecord& hub = topology.gHubInfo.hubs[size_t(r)];
    CopyBounded(hub.HubName, sizeof hub.HubName, name);
    // Every port starts without a station number. NumberStationPorts assigns them after the whole
    // table is built.
    hub.StationPort.fill(kNoStationPort);
    topology.rootHub[size_t(r)] = root;
    return r;
}

uint8_t MapDrive(UsbEnumerationContext& context, const std::string& hub, int port, char* destination) {
    const std::string path = context.tree.drivePath(hub, port);
    if (path.empty()) return kPortEmpty;
    // A path that would not fit is treated as an empty port rather than stored cut.
    if (path.size() >= kHubDevicePathSize) {
        NALOR_TRACE(context.trace, "[UsbEnum] Device path too long, %s port %d ignored\n", hub.c_str(), port);
        return kPortEmpty;
    }
    CopyBounded(destination, kHubDevicePathSize, path);
    const OpenResult opened = context.scsi.open(path);
    if (opened.handle == kInvalidHandle) {
        NALOR_TRACE(context.trace, "[UsbEnum] %s cannot be opened (%d)\n", path.c_str(), opened.osError);
        return kPortDriveNotOpenable;
    }
    // The handle only proves that the node opens, so it is closed right away.
    context.scsi.close(opened.handle);
    return kPortDriveOpened;
}

// Recursion is bounded: every level adds a record first and the table holds 32.
void EnumerateHub(UsbEnumerationContext& context, int portMode, UsbTopology& topology, int r) {
    const std::string name = topology.gHubInfo.hubs[size_t(r)].HubName;
    const int count = context.tree.hubPortCount(name);
    if (count < 0) {
        NALOR_TRACE(context.trace, "[UsbEnum] Hub %s cannot be queried\n", name.c_str());
        return;
    }
    if (count > kMaxHubPorts)
        NALOR_TRACE(context.trace, "[UsbEnum] Hub %s has %d ports, only %d recorded\n", name.c_str(), count,
                    kMaxHubPorts);
    const int portCount = std::min(count, kMaxHubPorts);
    topology.gHubInfo.hubs[size_t(r)].PortCount = uint8_t(portCount);

    for (int k = 1; k <= portCount; ++k) {
        UsbPortInfo info;
        if (!context.tree.portInfo(name, k, info)) continue;
        if (info.attached == UsbAttached::Hub) {
            // A SuperSpeed hub leaves the port's state untouched. Any other hub marks the port
            // kPortHub and is recorded, but it is walked further only in hub-only mode.
            if (info.usbVersion >= kUsbVersion3) continue;
            topology.gHubInfo.hubs[size_t(r)].PortState[size_t(k - 1)] = kPortHub;
            if (info.hubName.empty()) continue;
            const int child = AddHub(context, topology, info.hubName, false);
            if (child >= 0 && portMode == kPortModeHubOnly) EnumerateHub(context, portMode, topology, child);
        } else if (info.attached == UsbAttached::Device && info.hasSerialNumber) {
            HubRecord& hub = topology.gHubInfo.hubs[size_t(r)];
            hub.PortState[size_t(k - 1)] = MapDrive(context, name, k, hub.DevicePath[k - 1]);
        }
    }
}

}  // namespace

void BuildHubTable(UsbEnumerationContext& context, int portMode, UsbTopology& topology) {
    ClearTopology(topology);
    for (const UsbRootHub& root : context.tree.rootHubs()) {
        if (root.name.empty()) continue;
        // A version read as 0 also falls below kUsbVersion2, so that root hub is skipped.
        if (root.usbVersion < kUsbVersion2 || root.usbVersion >= kUsbVersion3) {
            NALOR_TRACE(context.trace, "[UsbEnum] Root hub %s (USB %x.%02x) not used\n", root.name.c_str(),
                        unsigned(root.usbVersion >> 8), unsigned(root.usbVersion & 0xFF));
            continue;
        }
        const int r = AddHub(context, topology, root.name, true);
        if (r >= 0) EnumerateHub(context, portMode, topology, r);
    }
}

void NumberStationPorts(int portMode, UsbTopology& topology) {
    int next = 0;
    for (int h = 0; h < topology.hubCount && h < kMaxHubRecords; ++h) {
        HubRecord& hub = topology.gHubInfo.hubs[size_t(h)];
        // In hub-only mode the root hubs' ports get no number, so numbering starts at 0 with the
        // first external hub. In PC mode, two root hubs with 4 and 6 ports get the numbers 0-3 and
        // 4-9.
        const bool unnumbered = portMode == kPortModeHubOnly && topology.rootHub[size_t(h)];
        for (int k = 0; k < hub.PortCount && k < kMaxHubPorts; ++k) {
            if (unnumbered) {
                hub.StationPort[size_t(k)] = kNoStationPort;
                continue;
            }
            // Beyond 254 a number would wrap onto a real station port.
            hub.StationPort[size_t(k)] = next < kNoStationPort ? uint8_t(next) : kNoStationPort;
            ++next;
        }
    }
    // nextStationPort counts every numbered port, including those past 254 that were stored as
    // none.
    topology.nextStationPort = next;
}

int Enumerate(UsbEnumerationContext& context, int portMode, UsbTopology& topology, PortPresenceTable& table) {
    // The mode is checked before anything is cleared, so a bad mode leaves the topology and the
    // table as they were.
    if (portMode != kPortModePc && portMode != kPortModeHubOnly) {
        NALOR_TRACE(context.trace, "[UsbEnum] Bad port mode %d\n", portMode);
        return kEnumerateBadPortMode;
    }
    BuildHubTable(context, portMode, topology);
    NumberStationPorts(portMode, topology);
    UpdatePortPresence(topology, table);
    return kEnumerateOk;
}

}  // namespace nalor
