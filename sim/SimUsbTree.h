#pragma once
// A simulated USB tree: root hubs, external hubs and their ports, with devices plugged into
// ports. A drive is known by its device path, the path a SimScsiBackend serves it under.
// Thread-safe: plug and unplug may run while an enumeration walks the tree.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "usb/UsbTree.h"

namespace nalor::sim {

struct SimUsbDevice {
    std::string devicePath;     // "" for a device that is no mass-storage drive
    bool serialNumber = true;   // offers a serial-number string
    bool unitsReady = true;     // false: a logical unit has no node yet
};

class SimUsbTree final : public UsbTree {
public:
    // Each returns false for an unknown hub, a port out of range, a name in use or an occupied
    // port.
    bool addRootHub(const std::string& name, int ports, uint16_t usbVersion = kUsbVersion2);
    bool addHub(const std::string& parent, int port, const std::string& name, int ports,
                uint16_t usbVersion = kUsbVersion2);
    bool plug(const std::string& hub, int port, const SimUsbDevice& device);
    // Empties the port; a hub on it goes with everything below it.
    bool unplug(const std::string& hub, int port);
    // Changes whether all of the drive's units have their nodes.
    bool setUnitsReady(const std::string& hub, int port, bool ready);
    // A hub that cannot be queried (its port count reads as unknown).
    void setHubFails(const std::string& hub, bool fails);

    std::vector<UsbRootHub> rootHubs() override;
    int hubPortCount(const std::string& hub) override;
    bool portInfo(const std::string& hub, int port, UsbPortInfo& info) override;
    std::string drivePath(const std::string& hub, int port) override;

private:
    struct Port {
        std::string hub;  // an attached hub's name
        bool hasDevice = false;
        SimUsbDevice device;
    };
    struct Hub {
        uint16_t usbVersion = kUsbVersion2;
        bool fails = false;
        std::vector<Port> ports;
    };
    // The port, or nullptr; the caller holds the mutex.
    Port* findPort(const std::string& hub, int port);
    void removeHub(const std::string& name);

    std::mutex mutex_;
    std::vector<std::string> roots_;
    std::map<std::string, Hub> hubs_;
};

}  // namespace nalor::sim
