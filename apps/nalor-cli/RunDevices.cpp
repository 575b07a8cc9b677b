/*
 * Builds the pair of device sources a run uses, a USB tree and a SCSI backend, either simulated or
 * taken from the host. The simulated pair is either a root hub with 16 ports, or, in hub-only
 * mode, a two-port root hub that carries two 8-port hubs. Each simulated drive gets its own parsed
 * profile and is plugged into the SCSI backend under a path "simN", and that same path is plugged
 * into the tree at its station port's plug point. The host pair first checks for sysfs, then
 * probes the /dev sg nodes for access before handing over the sysfs tree.
 */
#include "RunDevices.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/LinuxScsiBackend.h"
#include "sim/SimDrive.h"
#include "sim/SimProfile.h"
#include "sim/SimScsiBackend.h"
#include "sim/SimUsbTree.h"
#include "usb/SysfsUsbTree.h"
#include "usb/UsbEnumeration.h"

namespace nalor::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSimRootHub = "sim-usb1";
constexpr int kSimRootPorts = 16;
constexpr int kSimHubPorts = 8;

}  // namespace

// The station numbers the root hub's ports in order in port mode 1, and in port mode 2 the
// ports of the external hubs in the order it walks them: hub A, then hub B.
SimPlugPoint SimPlugPointOf(int stationPort, int portMode) {
    // Worked example: station port 10 gives i = 9. In hub-only mode 9 is not below 8, so the point
    // is sim-hub-B port 1 + 9 % 8 = 2; in any other mode it is the root hub's port 10.
    const int i = stationPort - 1;
    if (portMode == kPortModeHubOnly) return {i < kSimHubPorts ? "sim-hub-A" : "sim-hub-B", 1 + i % kSimHubPorts};
    return {kSimRootHub, 1 + i};
}

bool MakeSimDevices(int drives, const SimProfileChoice& profiles, uint32_t latencyUs, int portMode, RunDevices& out,
                    std::string& error) {
    auto tree = std::make_unique<sim::SimUsbTree>();
    auto scsi = std::make_unique<sim::SimScsiBackend>();
    scsi->setLatencyUs(latencyUs);
    if (portMode == kPortModeHubOnly) {
        tree->addRootHub(kSimRootHub, 2);
        tree->addHub(kSimRootHub, 1, "sim-hub-A", kSimHubPorts);
        tree->addHub(kSimRootHub, 2, "sim-hub-B", kSimHubPorts);
    } else {
        tree->addRootHub(kSimRootHub, kSimRootPorts);
    }
    for (int i = 0; i < drives; ++i) {
        const int stationPort = i + 1;
        const std::string text = profiles.forPort(stationPort);
        sim::SimProfile own;
        if (!sim::ParseSimProfile(text, own, error)) {
            // The parser's own message is kept and prefixed with the port and the profile text.
            // Out is left untouched on this failure, as it is on every failure.
            error = "profile of port " + std::to_string(stationPort) + " ('" + text + "'): " + error;
            return false;
        }
        // Drive i adds i to its profile's seed, so drives that share one profile text still get
        // different seeds: port 1 keeps the seed and port 3 adds 2.
        own.seed += uint64_t(i);
        const std::string path = "sim" + std::to_string(i);
        // The SCSI backend and the tree receive the same path string, which is what links a tree
        // port to its simulated drive.
        scsi->plug(path, sim::MakeSimDrive(own));
        const SimPlugPoint at = SimPlugPointOf(stationPort, portMode);
        tree->plug(at.hub, at.hubPort, {path});
    }
    out.tree = std::move(tree);
    out.scsi = std::move(scsi);
    return true;
}

bool MakeRealDevices(RunDevices& out, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory("/sys/bus/usb/devices", ec)) {
        error = "no USB devices in /sys/bus/usb/devices (is sysfs mounted?)";
        return false;
    }
    auto scsi = std::make_unique<LinuxScsiBackend>();
    int nodes = 0;
    int refused = 0;
    std::string firstRefused;
    // An iteration error sets ec and ends the loop quietly, so any sg node not yet reached is
    // simply not counted.
    for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("sg", 0) != 0) continue;
        ++nodes;
        // The open is only a probe, and a node that opens is closed at once. Only EACCES or EPERM
        // count as refused; any other failure counts as neither.
        OpenResult opened = scsi->open(it->path().string());
        if (opened.handle != kInvalidHandle) {
            scsi->close(opened.handle);
            continue;
        }
        if (opened.osError == EACCES || opened.osError == EPERM) {
            ++refused;
            if (firstRefused.empty()) firstRefused = it->path().string();
        }
    }
    // This fails only when every sg node found was refused. With 3 nodes and 2 refused the run
    // goes on, and with no sg node at all it goes on too.
    if (nodes > 0 && refused == nodes) {
        error = "no read-write access to the SCSI generic nodes (" + firstRefused +
                " and the others); give the operator group access to the bridges' /dev/sg* nodes";
        return false;
    }
    out.tree = std::make_unique<SysfsUsbTree>();
    out.scsi = std::move(scsi);
    return true;
}

}  // namespace nalor::cli
