#pragma once
// The USB tree of a Linux system, read from sysfs. Hubs and devices are named as the kernel
// names them: "usbN" for the root hub of bus N, "B-P.P..." for a device by its port chain.
// Both roots are configurable so that tests can lay out a tree and its nodes in a folder.
//
// SuperSpeed: a USB 3 hub (root or external) shows up twice, as a USB 2.0 hub and as a
// SuperSpeed hub whose ports are "peer"s of the USB 2.0 ports. The enumeration skips the
// SuperSpeed side, so a device that connected at SuperSpeed is reported on the port of its
// USB 2.0 twin: the station numbers physical sockets, whatever speed a drive runs at.
#include <string>

#include "usb/UsbTree.h"

namespace nalor {

class SysfsUsbTree final : public UsbTree {
public:
    explicit SysfsUsbTree(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");

    std::vector<UsbRootHub> rootHubs() override;
    int hubPortCount(const std::string& hub) override;
    bool portInfo(const std::string& hub, int port, UsbPortInfo& info) override;
    std::string drivePath(const std::string& hub, int port) override;

private:
    // The name of the device on the port (through the SuperSpeed peer when the port itself is
    // empty), or "" when nothing is attached.
    std::string attachedDevice(const std::string& hub, int port) const;
    std::string peerDevice(const std::string& hub, int port) const;
    // The node of one logical unit's folder, or "" when it has none yet.
    std::string unitNode(const std::string& unitDir) const;

    std::string devicesDir_;  // <sysfs>/bus/usb/devices
    std::string devRoot_;
};

// "2.00" -> 0x0200, " 3.10" -> 0x0310; 0 when the text is not a version.
uint16_t ParseUsbVersion(const std::string& text);

}  // namespace nalor
