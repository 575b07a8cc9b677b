#pragma once
// What the port enumeration needs to know about the computer's USB tree, whichever system or
// simulation provides it: the root hubs in host-controller order, the ports of a hub, what is
// attached to a port, and the disk node behind a mass-storage drive. Hubs are named by the
// source; a name is only ever passed back to the same source.
#include <cstdint>
#include <string>
#include <vector>

namespace nalor {

inline constexpr uint16_t kUsbVersion2 = 0x0200;
inline constexpr uint16_t kUsbVersion3 = 0x0300;

struct UsbRootHub {
    std::string name;
    uint16_t usbVersion = kUsbVersion2;  // BCD, as the root hub's device descriptor gives it
};

enum class UsbAttached : uint8_t { Nothing, Hub, Device };

struct UsbPortInfo {
    UsbAttached attached = UsbAttached::Nothing;
    uint16_t usbVersion = 0;       // BCD from the attached device's descriptor
    bool hasSerialNumber = false;  // the device offers a serial-number string
    std::string hubName;           // an attached hub: its name for hubPortCount() and portInfo()
};

class UsbTree {
public:
    virtual ~UsbTree() = default;

    // Every root hub, ordered by its host controller's position (not by bus number).
    virtual std::vector<UsbRootHub> rootHubs() = 0;
    // The hub's number of downstream ports, or -1 when the hub cannot be queried.
    virtual int hubPortCount(const std::string& hub) = 0;
    // What is on port (1-based) of the hub. False when the port cannot be queried.
    virtual bool portInfo(const std::string& hub, int port, UsbPortInfo& info) = 0;
    // The disk or CD-ROM node of the mass-storage drive on the port, or "" when there is none:
    // not a mass-storage drive, or not all of its logical units have their nodes yet. With
    // several logical units, the first unit's node.
    virtual std::string drivePath(const std::string& hub, int port) = 0;
};

}  // namespace nalor
