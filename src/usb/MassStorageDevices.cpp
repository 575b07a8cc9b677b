/*
 * Lists the USB devices under a sysfs root that have a mass-storage interface, with their IDs,
 * product text, bound driver and SCSI units. Every directory listing is sorted by name, so the
 * output order is stable, and units are ordered numerically before each one's first scsi_generic
 * node is recorded. SgDriverPresent only checks whether the sg class or module directory exists.
 */
#include "usb/MassStorageDevices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace nalor {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kClassMassStorage = 0x08;

// Returns the first line, stripped of leading spaces and tabs and of trailing spaces, tabs and
// carriage returns; a missing file gives an empty string.
std::string ReadLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

// An error opening or stepping through the directory ends the listing quietly with the names read
// so far, possibly none.
std::vector<std::string> SortedNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool IsMassStorage(const fs::path& iface) {
    const std::string text = ReadLine(iface / "bInterfaceClass");
    unsigned value = 0;
    // The class file is hex, so "08" matches; empty text, trailing characters or another class do
    // not.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && value == kClassMassStorage;
}

// "H:C:T:L" as numbers, so that 0:0:0:10 sorts after 0:0:0:2.
bool UnitKey(const std::string& name, std::array<unsigned, 4>& key) {
    const char* p = name.data();
    const char* end = p + name.size();
    // "0:0:0:10" gives {0,0,0,10}; "0:0:0" fails after its third number, and "0:0:0:1x" fails
    // because the fourth number must end the name.
    for (size_t i = 0; i < 4; ++i) {
        auto [next, ec] = std::from_chars(p, end, key[i]);
        if (ec != std::errc()) return false;
        if (i == 3) return next == end;
        if (next == end || *next != ':') return false;
        p = next + 1;
    }
    return false;
}

void ReadUnits(const fs::path& iface, MassStorageDevice& device) {
    std::vector<std::pair<std::array<unsigned, 4>, fs::path>> units;
    for (const std::string& host : SortedNames(iface)) {
        if (!StartsWith(host, "host")) continue;
        for (const std::string& target : SortedNames(iface / host)) {
            if (!StartsWith(target, "target")) continue;
            for (const std::string& unit : SortedNames(iface / host / target)) {
                std::array<unsigned, 4> key{};
                // Entries not in that four-number form are skipped.
                if (UnitKey(unit, key)) units.emplace_back(key, iface / host / target / unit);
            }
        }
    }
    // Arrays compare element by element, so units sort by host, then channel, target and LUN.
    std::sort(units.begin(), units.end());
    for (const auto& [key, dir] : units) {
        // Every unit counts, but only a unit with a scsi_generic entry adds a node, so sgNodes can
        // be shorter than unitCount.
        ++device.unitCount;
        const std::vector<std::string> sg = SortedNames(dir / "scsi_generic");
        if (!sg.empty()) device.sgNodes.push_back(sg.front());
    }
}

}  // namespace

std::vector<MassStorageDevice> FindMassStorageDevices(const std::string& sysfsRoot) {
    const fs::path devices = fs::path(sysfsRoot) / "bus" / "usb" / "devices";
    std::vector<MassStorageDevice> found;
    for (const std::string& name : SortedNames(devices)) {
        // Interfaces ("2-1:1.0") and root hubs ("usb2") are listed beside the devices.
        if (name.find(':') != std::string::npos || StartsWith(name, "usb")) continue;
        const fs::path dir = devices / name;
        for (const std::string& iface : SortedNames(dir)) {
            // The first mass-storage interface of the device ends the search, so each device
            // yields at most one entry.
            if (!StartsWith(iface, name + ":") || !IsMassStorage(dir / iface)) continue;
            MassStorageDevice device;
            device.name = name;
            device.vendorId = ReadLine(dir / "idVendor");
            device.productId = ReadLine(dir / "idProduct");
            device.product = ReadLine(dir / "product");
            device.interface = iface;
            std::error_code ec;
            const fs::path driver = fs::read_symlink(dir / iface / "driver", ec);
            // Without a driver link, driver keeps its default.
            if (!ec) device.driver = driver.filename().string();
            ReadUnits(dir / iface, device);
            found.push_back(std::move(device));
            break;
        }
    }
    return found;
}

bool SgDriverPresent(const std::string& sysfsRoot) {
    std::error_code ec;
    // The second check runs only when the first is false; an error in either counts as absent.
    return fs::is_directory(fs::path(sysfsRoot) / "class" / "scsi_generic", ec) ||
           fs::is_directory(fs::path(sysfsRoot) / "module" / "sg", ec);
}

}  // namespace nalor
