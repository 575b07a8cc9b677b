#pragma once
// The hub table one enumeration builds: a record per hub with the state, the station port
// number and the disk path of each of its ports.
#include <array>
#include <cstdint>

namespace nalor {

inline constexpr int kMaxHubRecords = 32;
inline constexpr int kMaxHubPorts = 16;
inline constexpr int kStationPortCount = 16;
inline constexpr size_t kHubNameSize = 120;       // 119 characters
inline constexpr size_t kHubDevicePathSize = 200;  // 199 characters
inline constexpr uint8_t kNoStationPort = 255;

// PortState values; bit 1 set means a drive is on the port.
inline constexpr uint8_t kPortEmpty = 0x00;
inline constexpr uint8_t kPortHub = 0x01;
inline constexpr uint8_t kPortDriveNotOpenable = 0x06;
inline constexpr uint8_t kPortDriveOpened = 0x12;
inline constexpr uint8_t kPortDriveBit = 0x02;

inline bool PortHoldsDrive(uint8_t state) { return (state & kPortDriveBit) != 0; }

struct HubRecord {
    char HubName[kHubNameSize];
    uint8_t PortCount;  // at most kMaxHubPorts; 0 for a hub that was not enumerated
    std::array<uint8_t, kMaxHubPorts> PortState;
    std::array<uint8_t, kMaxHubPorts> StationPort;
    char DevicePath[kMaxHubPorts][kHubDevicePathSize];
};

// Plain bytes, so the scan can keep a copy, fill it with 0xFF and compare it.
struct HubInfoTable {
    std::array<HubRecord, kMaxHubRecords> hubs;
};

// One enumeration's result: gHubInfo and the counters kept beside it.
struct UsbTopology {
    HubInfoTable gHubInfo;
    int hubCount;
    int nextStationPort;
    std::array<bool, kMaxHubRecords> rootHub;  // the record was made for a root hub
};

// Every byte zero.
void ClearTopology(UsbTopology& topology);

}  // namespace nalor
