/*
 * Answers the UsbTree questions from a sysfs tree. Root hubs come from the usbN entries of
 * bus/usb/devices, port counts from maxchild, attached devices from the kernel's port-chain names,
 * and drive nodes from the SCSI host/target/unit folders below a mass-storage interface. Every
 * file and folder read goes through helpers that turn a missing or unreadable entry into false or
 * an empty list instead of an exception, so a device that disappears during a scan only yields
 * empty answers. When a port's USB 2.0 name has no folder, attachedDevice falls back to the
 * SuperSpeed peer link.
 */
#include "usb/SysfsUsbTree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>
#include <utility>

namespace nalor {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kClassHub = 0x09;
constexpr unsigned kClassMassStorage = 0x08;

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The first line of a sysfs attribute, trimmed. False when it cannot be read.
bool ReadAttribute(const fs::path& path, std::string& value) {
    // An empty file also counts as read and gives "". Only a stream that cannot be opened or goes
    // bad fails.
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::getline(in, line);
    if (in.bad()) return false;
    value = Trim(line);
    return true;
}

bool ParseUnsigned(const std::string& text, int base, unsigned& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars must consume the whole text, so "12x", " 12" and "+5" fail. A value beyond
    // unsigned's range gives result_out_of_range and also fails. With base 16 a "0x" prefix is not
    // accepted.
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

bool ReadNumber(const fs::path& path, int base, unsigned& value) {
    std::string text;
    return ReadAttribute(path, text) && ParseUnsigned(text, base, value);
}

// Entry names of a folder; empty when it cannot be listed.
std::vector<std::string> ListNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms are used so that a folder that vanishes while being listed ends the
    // loop without throwing. The partial listing is then dropped rather than returned.
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    if (ec) names.clear();
    return names;
}

bool IsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// "usbN" -> N.
bool RootHubBus(const std::string& name, unsigned& bus) {
    // substr(3) of plain "usb" is "", which ParseUnsigned rejects, so neither "usb" nor "usbfoo"
    // counts as a root hub.
    return StartsWith(name, "usb") && ParseUnsigned(name.substr(3), 10, bus);
}

// The device on a hub port: "usb2", 3 -> "2-3"; "2-1.4", 3 -> "2-1.4.3".
std::string ChildName(const std::string& hub, int port) {
    unsigned bus = 0;
    if (RootHubBus(hub, bus)) return std::to_string(bus) + "-" + std::to_string(port);
    return hub + "." + std::to_string(port);
}

// "H:C:T:L" as numbers; false for any other name.
bool ParseUnitName(const std::string& name, std::array<unsigned, 4>& hctl) {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth field runs to the end of the name, so "0:0:0:0:1" fails on "0:1". A name
        // without colons, such as "host0", fails at the first find.
        const size_t colon = i < 3 ? name.find(':', start) : name.size();
        if (colon == std::string::npos) return false;
        if (!ParseUnsigned(name.substr(start, colon - start), 10, hctl[size_t(i)])) return false;
        start = colon + 1;
    }
    return true;
}

}  // namespace

uint16_t ParseUsbVersion(const std::string& text) {
    const std::string t = Trim(text);
    const size_t dot = t.find('.');
    unsigned major = 0, minor = 0;
    // A non-empty major and exactly two digits after the dot are required, so "2.0" and ".10" give
    // 0. The digits are read as hex so the BCD digits land unchanged: "3.10" gives 0x03 << 8 |
    // 0x10 = 0x0310. The 0x99 cap keeps the major within the high byte.
    if (dot == std::string::npos || dot == 0 || t.size() - dot - 1 != 2) return 0;
    if (!ParseUnsigned(t.substr(0, dot), 16, major) || major > 0x99) return 0;
    if (!ParseUnsigned(t.substr(dot + 1), 16, minor)) return 0;
    return uint16_t((major << 8) | minor);
}

SysfsUsbTree::SysfsUsbTree(std::string sysfsRoot, std::string devRoot)
    : devicesDir_(std::move(sysfsRoot) + "/bus/usb/devices"), devRoot_(std::move(devRoot)) {}

std::vector<UsbRootHub> SysfsUsbTree::rootHubs() {
    // Found carries the sort keys. The controller text is read from the root hub's serial
    // attribute, and the bus number breaks ties between root hubs of the same controller.
    struct Found {
        std::string controller;  // the PCI address, e.g. "0000:00:14.0"
        unsigned bus;
        UsbRootHub hub;
    };
    std::vector<Found> found;
    for (const std::string& name : ListNames(devicesDir_)) {
        unsigned bus = 0;
        if (!RootHubBus(name, bus)) continue;
        const fs::path dir = fs::path(devicesDir_) / name;
        Found f{"", bus, {name, 0}};
        ReadAttribute(dir / "serial", f.controller);
        std::string version;
        if (ReadAttribute(dir / "version", version)) f.hub.usbVersion = ParseUsbVersion(version);
        unsigned speed = 0;
        // When version is missing or malformed, the speed in Mb/s decides. 5000 and up is USB 3,
        // 480 and up USB 2, and anything lower is 0x0110, which BuildHubTable then skips.
        if (f.hub.usbVersion == 0 && ReadNumber(dir / "speed", 10, speed))
            f.hub.usbVersion = speed >= 5000 ? kUsbVersion3 : speed >= 480 ? kUsbVersion2 : 0x0110;
        found.push_back(std::move(f));
    }
    // A root hub whose serial could not be read keeps an empty controller text and sorts before
    // all the others.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.controller, a.bus) < std::tie(b.controller, b.bus);
    });
    std::vector<UsbRootHub> hubs;
    hubs.reserve(found.size());
    for (Found& f : found) hubs.push_back(std::move(f.hub));
    return hubs;
}

int SysfsUsbTree::hubPortCount(const std::string& hub) {
    unsigned count = 0;
    // An empty name or an unreadable maxchild reports -1. Counts above 255 are clamped to 255.
    if (hub.empty() || !ReadNumber(fs::path(devicesDir_) / hub / "maxchild", 10, count)) return -1;
    return count > 255 ? 255 : int(count);
}

std::string SysfsUsbTree::peerDevice(const std::string& hub, int port) const {
    const std::string portName = hub + "-port" + std::to_string(port);
    const fs::path hubDir = fs::path(devicesDir_) / hub;
    // Only the hub's interface folders (names with a colon) are searched for a link named like
    // "2-1-port3/peer". The first peer that resolves decides the answer, even when that answer
    // turns out empty.
    for (const std::string& entry : ListNames(hubDir)) {
        if (entry.find(':') == std::string::npos) continue;
        const fs::path peerLink = hubDir / entry / portName / "peer";
        std::error_code ec;
        const fs::path peer = fs::canonical(peerLink, ec);
        if (ec) continue;
        // ".../2-1:1.0/2-1-port3" -> hub "2-1", port 3
        const std::string peerPort = peer.filename().string();
        const size_t mark = peerPort.rfind("-port");
        unsigned peerNumber = 0;
        if (mark == std::string::npos || mark == 0 ||
            !ParseUnsigned(peerPort.substr(mark + 5), 10, peerNumber) || peerNumber == 0)
            return {};
        const std::string child = ChildName(peerPort.substr(0, mark), int(peerNumber));
        // The peer port's device must have its own folder. Otherwise the port counts as empty.
        return IsDirectory(fs::path(devicesDir_) / child) ? child : std::string();
    }
    return {};
}

std::string SysfsUsbTree::attachedDevice(const std::string& hub, int port) const {
    // Ports are 1-based, so port 0 or an empty hub name has nothing attached.
    if (hub.empty() || port < 1) return {};
    const std::string child = ChildName(hub, port);
    if (IsDirectory(fs::path(devicesDir_) / child)) return child;
    return peerDevice(hub, port);
}

bool SysfsUsbTree::portInfo(const std::string& hub, int port, UsbPortInfo& info) {
    info = UsbPortInfo{};
    // An unknown hub is a failed query. An empty port is a successful query with attached left as
    // Nothing.
    if (!IsDirectory(fs::path(devicesDir_) / hub)) return false;
    const std::string device = attachedDevice(hub, port);
    if (device.empty()) return true;
    const fs::path dir = fs::path(devicesDir_) / device;
    unsigned deviceClass = 0;
    // A device still being set up (or going away) has no descriptor attributes yet.
    if (!ReadNumber(dir / "bDeviceClass", 16, deviceClass)) return false;
    std::string version;
    if (ReadAttribute(dir / "version", version)) info.usbVersion = ParseUsbVersion(version);
    unsigned speed = 0;
    if (info.usbVersion == 0 && ReadNumber(dir / "speed", 10, speed))
        info.usbVersion = speed >= 5000 ? kUsbVersion3 : kUsbVersion2;
    std::string serial;
    // Only whether the serial attribute can be read matters. Its text is not kept.
    info.hasSerialNumber = ReadAttribute(dir / "serial", serial);
    if (deviceClass == kClassHub) {
        info.attached = UsbAttached::Hub;
        info.hubName = device;
    } else {
        info.attached = UsbAttached::Device;
    }
    return true;
}

std::string SysfsUsbTree::unitNode(const std::string& unitDir) const {
    unsigned type = 0;
    // Only disks (0) and CD-ROMs (5) carry the vendor commands.
    if (ReadNumber(fs::path(unitDir) / "type", 10, type) && type != 0 && type != 5) return {};
    // scsi_generic is searched before block, and within each the names are taken in string order.
    // The first node that exists under devRoot_ wins, so "sg2" is chosen over "sdb". Note that
    // "sg10" sorts before "sg2".
    for (const char* sub : {"scsi_generic", "block"}) {
        std::vector<std::string> nodes = ListNames(fs::path(unitDir) / sub);
        std::sort(nodes.begin(), nodes.end());
        for (const std::string& node : nodes) {
            const std::string path = devRoot_ + "/" + node;
            if (Exists(path)) return path;
        }
    }
    return {};
}

std::string SysfsUsbTree::drivePath(const std::string& hub, int port) {
    const std::string device = attachedDevice(hub, port);
    if (device.empty()) return {};
    const fs::path dir = fs::path(devicesDir_) / device;

    std::vector<std::pair<std::array<unsigned, 4>, std::string>> units;
    for (const std::string& iface : ListNames(dir)) {
        // Only the device's own interface folders, named "<device>:...", are looked at. Child
        // devices and attribute files are skipped.
        if (!StartsWith(iface, device + ":")) continue;
        unsigned ifaceClass = 0;
        if (!ReadNumber(dir / iface / "bInterfaceClass", 16, ifaceClass) || ifaceClass != kClassMassStorage)
            continue;
        for (const std::string& host : ListNames(dir / iface)) {
            if (!StartsWith(host, "host")) continue;
            for (const std::string& target : ListNames(dir / iface / host)) {
                if (!StartsWith(target, "target")) continue;
                for (const std::string& unit : ListNames(dir / iface / host / target)) {
                    std::array<unsigned, 4> hctl{};
                    if (ParseUnitName(unit, hctl)) units.emplace_back(hctl, (dir / iface / host / target / unit).string());
                }
            }
        }
    }
    if (units.empty()) return {};
    // Pairs compare their H:C:T:L arrays first, numerically. For example, LUN 2 sorts before LUN
    // 10, and host numbers order before LUNs.
    std::sort(units.begin(), units.end());

    std::string first;
    for (const auto& [hctl, unitDir] : units) {
        std::string node = unitNode(unitDir);
        if (node.empty()) return {};  // a unit that is not ready yet: the drive is not stable
        if (first.empty()) first = std::move(node);
    }
    // The first unit in H:C:T:L order gives the path, but only after every unit has shown a node.
    return first;
}

}  // namespace nalor
