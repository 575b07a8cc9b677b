/*
 * Gives the tools their own PortSlot per port, plus a view of the station's presence flags,
 * transport and hub table. slot() fills a record's device path from the hub table only while no
 * handle is open in it. claim and release set and clear the port's workerBusy flag, and claimed_
 * records which ports this object set. The destructor closes every handle still open.
 */
#include "gui/ToolStationDrives.h"

#include <algorithm>
#include <cstring>

#include "station/Station.h"
#include "transport/DeviceAccess.h"

namespace nalor::gui {
namespace {

bool InRange(int port) { return port >= 0 && port < kPortCount; }

}  // namespace

ToolStationDrives::ToolStationDrives(Station& station) : station_(station), slots_(MakeInitialSlots()) {}

ToolStationDrives::~ToolStationDrives() { closeAll(); }

bool ToolStationDrives::portPresent(int port) const {
    if (!InRange(port)) return false;
    return station_.core().presence[size_t(port)].present.load() != 0;
}

PortSlot& ToolStationDrives::slot(int port) {
    // An out-of-range port falls back to record 0 instead of indexing past the array.
    if (!InRange(port)) port = 0;
    PortSlot& s = slots_[size_t(port)];
    // While a handle is open, the path stays the one it was opened with, even if the hub table has
    // changed.
    if (s.deviceHandle != kInvalidHandle) return s;
    const PortPresence& e = station_.core().presence[size_t(port)];
    const size_t h = e.hubIndex.load();
    const size_t k = e.hubPort.load();
    const UsbTopology topology = station_.topology();
    // An absent drive, or hub indices outside the table, leave the record as it is.
    if (e.present.load() == 0 || h >= size_t(kMaxHubRecords) || k >= size_t(kMaxHubPorts)) return s;
    const char* path = topology.gHubInfo.hubs[h].DevicePath[k];
    // At most the smaller buffer size minus one is copied, so the terminator always fits in both
    // buffers.
    const size_t n = strnlen(path, std::min(kHubDevicePathSize, kDevicePathSize) - 1);
    std::memcpy(s.devicePath, path, n);
    s.devicePath[n] = '\0';
    s.portIndex = port;
    return s;
}

Transport& ToolStationDrives::transport() { return station_.core().transport; }

bool ToolStationDrives::claim(int port) {
    // An out-of-range port reports success but claims nothing, so a release on it does nothing.
    if (!InRange(port)) return true;
    StationCore& core = station_.core();
    int32_t idle = 0;
    // Only an idle flag (0) is set to 1; claimed_ notes this so that release clears only a flag
    // this object set.
    claimed_[size_t(port)] = core.presence[size_t(port)].workerBusy.compare_exchange_strong(idle, 1);
    // A port whose run has ended keeps workerBusy until its drive leaves; no worker holds it.
    return claimed_[size_t(port)] || !core.threads.active(port);
}

void ToolStationDrives::release(int port) {
    if (!InRange(port) || !claimed_[size_t(port)]) return;
    claimed_[size_t(port)] = false;
    station_.core().presence[size_t(port)].workerBusy = 0;
}

void ToolStationDrives::closeAll() {
    for (PortSlot& s : slots_) {
        if (s.deviceHandle != kInvalidHandle) CloseDevice(transport(), s.deviceHandle);
    }
}

}  // namespace nalor::gui
