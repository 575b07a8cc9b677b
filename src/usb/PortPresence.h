#pragma once
// The port device table: which station ports hold a drive, and where in the hub table it is.
// The scan thread writes it while workers set inTest and the station sets workerBusy, so every
// field is atomic.
#include <array>
#include <atomic>
#include <cstdint>

#include "usb/HubInfo.h"

namespace nalor {

inline constexpr int32_t kSeenSinceReset = 1;
inline constexpr int32_t kNotSeen = 0;
inline constexpr int32_t kNotSeenSinceReset = 255;

struct PortPresence {
    std::atomic<int32_t> present{0};
    std::atomic<int32_t> seenState{kNotSeenSinceReset};
    std::atomic<uint8_t> hubIndex{0};
    std::atomic<uint8_t> hubPort{0};  // 0-based
    std::atomic<int32_t> portIndex{0};
    std::atomic<int32_t> workerBusy{0};
    std::atomic<int32_t> inTest{0};
};

using PortPresenceTable = std::array<PortPresence, kStationPortCount>;

// Every field 0, then seenState 255 everywhere.
void ResetPortPresence(PortPresenceTable& table);
void ResetPortPresence(PortPresence& entry);

// Brings the table up to date with a numbered hub table: arrivals, departures (a drive under
// test stays present) and the seen states.
void UpdatePortPresence(const UsbTopology& topology, PortPresenceTable& table);

}  // namespace nalor
