#pragma once
// Lays out a Linux sysfs USB tree (and a /dev folder with fake nodes) in a folder, the way the
// kernel shows it: device folders nested under their PCI controller, bus/usb/devices entries
// as relative links to them, hub ports with their SuperSpeed peer links, and a mass-storage
// interface leading to its SCSI host, target, logical units and their sg and block nodes.
// Header-only so that the benchmark can build the same trees.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nalor::testing {

struct FixtureUnit {
    std::string sg;     // "sg2"; "" = no scsi_generic child
    std::string block;  // "sdb"; "" = no block child
    unsigned type = 0;  // 0 disk, 5 CD-ROM
};

struct FixtureDrive {
    std::optional<std::string> serial = "NALOR0001";
    unsigned host = 0;
    std::vector<FixtureUnit> units;
    std::string version = " 3.20";
    std::string speed = "5000";
};

class SysfsFixture {
public:
    explicit SysfsFixture(std::filesystem::path root) : root_(std::move(root)) {
        std::filesystem::create_directories(devices());
        std::filesystem::create_directories(busDevices());
        std::filesystem::create_directories(dev());
    }

    std::string sysRoot() const { return (root_ / "sys").string(); }
    std::string devRoot() const { return dev().string(); }

    void addRootHub(unsigned bus, const std::string& pci, int ports, const std::string& version = " 2.00",
                    const std::string& speed = "480") {
        const std::string name = "usb" + std::to_string(bus);
        const auto dir = devices() / "pci0000:00" / pci / name;
        addHubAt(name, std::to_string(bus) + "-0:1.0", dir, ports, version, speed);
        attr(dir / "serial", pci);
    }

    // An external hub named by its port chain, e.g. "2-1" or "2-1.3".
    void addHub(const std::string& name, int ports, const std::string& version = " 2.10",
                const std::string& speed = "480") {
        addHubAt(name, name + ":1.0", childDir(name), ports, version, speed);
        attr(paths_[name] / "serial", "HUB-" + name);
    }

    // Links port k of hubA and port k of hubB as peers, for k = 1..ports.
    void linkPeers(const std::string& hubA, const std::string& hubB, int ports) {
        for (int k = 1; k <= ports; ++k) {
            const auto a = portDir(hubA, k), b = portDir(hubB, k);
            link(a / "peer", b);
            link(b / "peer", a);
        }
    }

    // A device that is no drive (a keyboard, say).
    void addOtherDevice(const std::string& name, unsigned interfaceClass = 0x03) {
        const auto dir = childDir(name);
        device(name, dir, "00", " 2.00", "12");
        attr(dir / "serial", "KB-" + name);
        std::filesystem::create_directories(dir / (name + ":1.0"));
        attr(dir / (name + ":1.0") / "bInterfaceClass", Hex(interfaceClass));
    }

    void addDrive(const std::string& name, const FixtureDrive& drive) {
        const auto dir = childDir(name);
        device(name, dir, "00", drive.version, drive.speed);
        if (drive.serial) attr(dir / "serial", *drive.serial);
        const auto iface = dir / (name + ":1.0");
        std::filesystem::create_directories(iface);
        attr(iface / "bInterfaceClass", "08");
        const std::string h = std::to_string(drive.host);
        const auto target = iface / ("host" + h) / ("target" + h + ":0:0");
        std::filesystem::create_directories(target);
        for (size_t lun = 0; lun < drive.units.size(); ++lun) setUnit(target / (h + ":0:0:" + std::to_string(lun)), drive.units[lun]);
    }

    // Replaces the nodes of one logical unit, as after a reset that renamed them. Units get
    // their /dev nodes with them.
    void setUnit(const std::string& driveName, unsigned host, unsigned lun, const FixtureUnit& unit) {
        const std::string h = std::to_string(host);
        const auto unitDir = paths_[driveName] / (driveName + ":1.0") / ("host" + h) / ("target" + h + ":0:0") /
                             (h + ":0:0:" + std::to_string(lun));
        std::filesystem::remove_all(unitDir);
        setUnit(unitDir, unit);
    }

    void removeDevice(const std::string& name) {
        std::filesystem::remove_all(paths_[name]);
        std::filesystem::remove(busDevices() / name);
        paths_.erase(name);
    }

    void addNode(const std::string& node) { attr(dev() / node, ""); }
    void removeNode(const std::string& node) { std::filesystem::remove(dev() / node); }

private:
    static std::string Hex(unsigned v) {
        const char* digits = "0123456789abcdef";
        return std::string{digits[(v >> 4) & 15], digits[v & 15]};
    }
    static void attr(const std::filesystem::path& path, const std::string& value) {
        std::ofstream(path, std::ios::trunc) << value << '\n';
    }
    static void link(const std::filesystem::path& at, const std::filesystem::path& to) {
        std::filesystem::create_directory_symlink(std::filesystem::relative(to, at.parent_path()), at);
    }

    std::filesystem::path devices() const { return root_ / "sys" / "devices"; }
    std::filesystem::path busDevices() const { return root_ / "sys" / "bus" / "usb" / "devices"; }
    std::filesystem::path dev() const { return root_ / "dev"; }

    // The folder of a device below its parent hub: "2-1.3" under "2-1", "2-1" under "usb2".
    std::filesystem::path childDir(const std::string& name) {
        const size_t dot = name.rfind('.');
        const std::string parent = dot != std::string::npos ? name.substr(0, dot) : "usb" + name.substr(0, name.find('-'));
        return paths_[parent] / name;
    }

    std::filesystem::path portDir(const std::string& hub, int k) {
        return paths_[hub] / interfaces_[hub] / (hub + "-port" + std::to_string(k));
    }

    void device(const std::string& name, const std::filesystem::path& dir, const std::string& cls,
                const std::string& version, const std::string& speed) {
        std::filesystem::create_directories(dir);
        attr(dir / "bDeviceClass", cls);
        attr(dir / "version", version);
        attr(dir / "speed", speed);
        paths_[name] = dir;
        link(busDevices() / name, dir);
    }

    void addHubAt(const std::string& name, const std::string& iface, const std::filesystem::path& dir, int ports,
                  const std::string& version, const std::string& speed) {
        device(name, dir, "09", version, speed);
        attr(dir / "maxchild", std::to_string(ports));
        interfaces_[name] = iface;
        std::filesystem::create_directories(dir / iface);
        attr(dir / iface / "bInterfaceClass", "09");
        for (int k = 1; k <= ports; ++k) std::filesystem::create_directories(portDir(name, k));
    }

    void setUnit(const std::filesystem::path& unitDir, const FixtureUnit& unit) {
        std::filesystem::create_directories(unitDir);
        attr(unitDir / "type", std::to_string(unit.type));
        if (!unit.sg.empty()) {
            std::filesystem::create_directories(unitDir / "scsi_generic" / unit.sg);
            addNode(unit.sg);
        }
        if (!unit.block.empty()) {
            std::filesystem::create_directories(unitDir / "block" / unit.block);
            addNode(unit.block);
        }
    }

    std::filesystem::path root_;
    std::map<std::string, std::filesystem::path> paths_;
    std::map<std::string, std::string> interfaces_;
};

}  // namespace nalor::testing
