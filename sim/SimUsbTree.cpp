/*
 * Models a USB tree as a map of named hubs, each with a vector of ports, where a port holds either
 * a child hub's name or one device. roots_ keeps the root hub names in the order they were added.
 * Every public method takes mutex_, and the private findPort and removeHub expect it held. Callers
 * number ports from 1, and the vector stores them from index 0. Removing a hub's port removes its
 * whole subtree, and a hub marked failing answers neither a port count nor port info.
 */
#include "sim/SimUsbTree.h"

namespace nalor::sim {

// Port 1 maps to ports[0]; port 0, negative ports and ports past the hub's count give nullptr.
SimUsbTree::Port* SimUsbTree::findPort(const std::string& hub, int port) {
    auto it = hubs_.find(hub);
    if (it == hubs_.end() || port < 1 || size_t(port) > it->second.ports.size()) return nullptr;
    return &it->second.ports[size_t(port - 1)];
}

// Recursive. The child hub names are collected before the erase, because erasing the hub destroys
// its ports. An unknown name does nothing.
void SimUsbTree::removeHub(const std::string& name) {
    auto it = hubs_.find(name);
    if (it == hubs_.end()) return;
    std::vector<std::string> below;
    for (const Port& p : it->second.ports)
        if (!p.hub.empty()) below.push_back(p.hub);
    hubs_.erase(it);
    for (const std::string& child : below) removeHub(child);
}

// Zero ports is allowed; an empty or duplicate name, or more than 255 ports, is refused.
bool SimUsbTree::addRootHub(const std::string& name, int ports, uint16_t usbVersion) {
    std::lock_guard lock(mutex_);
    if (name.empty() || ports < 0 || ports > 255 || hubs_.count(name)) return false;
    hubs_[name] = Hub{usbVersion, false, std::vector<Port>(size_t(ports))};
    roots_.push_back(name);
    return true;
}

bool SimUsbTree::addHub(const std::string& parent, int port, const std::string& name, int ports,
                        uint16_t usbVersion) {
    std::lock_guard lock(mutex_);
    Port* p = findPort(parent, port);
    // The parent port must hold neither hub nor device, and the new name must be unused anywhere
    // in the tree, not only under this parent.
    if (!p || !p->hub.empty() || p->hasDevice || name.empty() || ports < 0 || ports > 255 || hubs_.count(name))
        return false;
    p->hub = name;
    hubs_[name] = Hub{usbVersion, false, std::vector<Port>(size_t(ports))};
    return true;
}

bool SimUsbTree::plug(const std::string& hub, int port, const SimUsbDevice& device) {
    std::lock_guard lock(mutex_);
    Port* p = findPort(hub, port);
    if (!p || !p->hub.empty() || p->hasDevice) return false;
    p->hasDevice = true;
    p->device = device;
    return true;
}

// The child hub name is moved out before the port is reset, then its subtree is removed.
// Unplugging a port that is already empty but in range still returns true.
bool SimUsbTree::unplug(const std::string& hub, int port) {
    std::lock_guard lock(mutex_);
    Port* p = findPort(hub, port);
    if (!p) return false;
    const std::string child = std::move(p->hub);
    *p = Port{};
    if (!child.empty()) removeHub(child);
    return true;
}

bool SimUsbTree::setUnitsReady(const std::string& hub, int port, bool ready) {
    std::lock_guard lock(mutex_);
    Port* p = findPort(hub, port);
    // Only a port with a device can change readiness.
    if (!p || !p->hasDevice) return false;
    p->device.unitsReady = ready;
    return true;
}

void SimUsbTree::setHubFails(const std::string& hub, bool fails) {
    std::lock_guard lock(mutex_);
    auto it = hubs_.find(hub);
    // An unknown hub is ignored without any answer.
    if (it != hubs_.end()) it->second.fails = fails;
}

std::vector<UsbRootHub> SimUsbTree::rootHubs() {
    std::lock_guard lock(mutex_);
    std::vector<UsbRootHub> out;
    for (const std::string& name : roots_) {
        auto it = hubs_.find(name);
        // Only names still present in hubs_ are reported.
        if (it != hubs_.end()) out.push_back({name, it->second.usbVersion});
    }
    return out;
}

int SimUsbTree::hubPortCount(const std::string& hub) {
    std::lock_guard lock(mutex_);
    auto it = hubs_.find(hub);
    // -1 stands for both an unknown hub and a failing one.
    if (it == hubs_.end() || it->second.fails) return -1;
    return int(it->second.ports.size());
}

bool SimUsbTree::portInfo(const std::string& hub, int port, UsbPortInfo& info) {
    std::lock_guard lock(mutex_);
    // info is reset first, so an empty port answers true with the default attachment.
    info = UsbPortInfo{};
    auto it = hubs_.find(hub);
    if (it == hubs_.end() || it->second.fails) return false;
    const Port* p = findPort(hub, port);
    if (!p) return false;
    if (!p->hub.empty()) {
        info.attached = UsbAttached::Hub;
        info.hubName = p->hub;
        auto child = hubs_.find(p->hub);
        // A child hub missing from hubs_ falls back to kUsbVersion2; a device always reports
        // kUsbVersion2.
        info.usbVersion = child != hubs_.end() ? child->second.usbVersion : kUsbVersion2;
    } else if (p->hasDevice) {
        info.attached = UsbAttached::Device;
        info.usbVersion = kUsbVersion2;
        info.hasSerialNumber = p->device.serialNumber;
    }
    return true;
}

std::string SimUsbTree::drivePath(const std::string& hub, int port) {
    std::lock_guard lock(mutex_);
    const Port* p = findPort(hub, port);
    // An empty string means no drive: an empty port, a hub, a device whose units are not ready, or
    // a device with an empty devicePath.
    if (!p || !p->hasDevice || !p->device.unitsReady) return {};
    return p->device.devicePath;
}

}  // namespace nalor::sim
