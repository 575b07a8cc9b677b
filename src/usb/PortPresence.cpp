/*
 * Keeps the port device table in step with each newly numbered hub table. UpdatePortPresence walks
 * every recorded hub port that carries a station number and marks that number seen. It then
 * applies the arrival and departure rules to the matching entry. Afterwards it visits the numbers
 * no hub reported and settles their seen states. A reset puts every entry back to absent with
 * seenState kNotSeenSinceReset, so the next update takes each port's state as it finds it.
 */
#include "usb/PortPresence.h"

#include <cstring>
#include <type_traits>

namespace nalor {

static_assert(std::is_trivially_copyable_v<UsbTopology>, "the scan copies and fills hub tables bytewise");

void ClearTopology(UsbTopology& topology) { std::memset(&topology, 0, sizeof topology); }

void ResetPortPresence(PortPresence& e) {
    e.present = 0;
    e.hubIndex = 0;
    e.hubPort = 0;
    e.portIndex = 0;
    e.workerBusy = 0;
    e.inTest = 0;
    e.seenState = kNotSeenSinceReset;
}

void ResetPortPresence(PortPresenceTable& table) {
    for (PortPresence& e : table) ResetPortPresence(e);
}

void UpdatePortPresence(const UsbTopology& topology, PortPresenceTable& table) {
    std::array<bool, kStationPortCount> seen{};
    const int hubCount = topology.hubCount < kMaxHubRecords ? topology.hubCount : kMaxHubRecords;
    for (int h = 0; h < hubCount; ++h) {
        const HubRecord& hub = topology.gHubInfo.hubs[size_t(h)];
        const int portCount = hub.PortCount < kMaxHubPorts ? hub.PortCount : kMaxHubPorts;
        for (int k = 0; k < portCount; ++k) {
            const uint8_t p = hub.StationPort[size_t(k)];
            const uint8_t s = hub.PortState[size_t(k)];
            // Ports without a station number, and any number past the table, are skipped, so they
            // never touch an entry or the seen list.
            if (p >= kStationPortCount) continue;
            seen[p] = true;
            PortPresence& e = table[p];
            // This is the first sighting since a reset. Only the two drive states count as
            // present, and the hub position is recorded either way.
            if (e.seenState == kNotSeenSinceReset) {
                e.seenState = kSeenSinceReset;
                e.present = (s == kPortDriveOpened || s == kPortDriveNotOpenable) ? 1 : 0;
                e.hubIndex = uint8_t(h);
                e.hubPort = uint8_t(k);
            } else if (e.present) {
                if (!PortHoldsDrive(s) && !e.inTest) e.present = 0;
            } else if (PortHoldsDrive(s) && !e.workerBusy) {
                e.seenState = kSeenSinceReset;
                e.present = 1;
                e.hubIndex = uint8_t(h);
                e.hubPort = uint8_t(k);
            }
        }
    }
    for (int p = 0; p < kStationPortCount; ++p) {
        if (seen[size_t(p)]) continue;
        PortPresence& e = table[size_t(p)];
        // No hub reported this number. Right after a reset the entry is settled as absent.
        // Otherwise it is only marked kNotSeen, and present keeps its value.
        if (e.seenState == kNotSeenSinceReset) {
            e.present = 0;
            e.seenState = kSeenSinceReset;
        } else {
            e.seenState = kNotSeen;
        }
    }
}

}  // namespace nalor
