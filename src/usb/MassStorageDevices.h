#pragma once
// The USB mass-storage devices of a Linux system as sysfs shows them, with what decides whether
// the station can reach them: the driver bound to the interface (usb-storage or uas), the SCSI
// generic nodes of their units, and whether the sg driver is there at all. The sysfs root is
// configurable so that tests can lay out a tree in a folder.
#include <string>
#include <vector>

namespace nalor {

inline constexpr const char* kDriverUsbStorage = "usb-storage";
inline constexpr const char* kDriverUas = "uas";

struct MassStorageDevice {
    std::string name;        // the kernel's name by port chain, "2-1.3"
    std::string vendorId;    // idVendor, four hex digits as sysfs gives them ("05e3")
    std::string productId;   // idProduct
    std::string product;     // the product string, "" when the device has none
    std::string interface;   // the mass-storage interface, "2-1.3:1.0"
    std::string driver;      // the driver bound to it; "" when none is
    int unitCount = 0;       // SCSI logical units found below it
    std::vector<std::string> sgNodes;  // "sg2", one per unit that has one, in unit order
};

// Every USB device with a mass-storage interface, sorted by name.
std::vector<MassStorageDevice> FindMassStorageDevices(const std::string& sysfsRoot = "/sys");

// The sg driver is loaded or built in: its class or its module shows in sysfs.
bool SgDriverPresent(const std::string& sysfsRoot = "/sys");

}  // namespace nalor
