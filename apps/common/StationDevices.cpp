/*
 * Fills a StationDevices with a USB tree and a SCSI backend: either a simulated tree with
 * simulated drives on numbered station ports, or the host's sysfs tree and SCSI generic backend,
 * after probing that the sg nodes can be opened. SimStationPorts keeps one slot per station port
 * under a mutex. Its plug puts a drive into the backend before the tree, and takes it back out of
 * the backend if the tree refuses the port. MakeSimDevices and MakeRealDevices change out only
 * when they succeed. The plug and unplug calls on StationDevices forward to SimStationPorts and
 * return false when the devices are real.
 */
#include "common/StationDevices.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/LinuxScsiBackend.h"
#include "sim/SimDrive.h"
#include "sim/SimProfile.h"
#include "sim/SimScsiBackend.h"
#include "sim/SimUsbTree.h"
#include "usb/SysfsUsbTree.h"
#include "usb/UsbEnumeration.h"

namespace nalor::apps {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSimRootHub = "sim-usb1";
// In port mode 1 the root hub has 16 ports, one per station port up to kRunMaxSimDrives. In
// hub-only mode, two 8-port hubs cover the same 16.
constexpr int kSimRootPorts = 16;
constexpr int kSimHubPorts = 8;

}  // namespace

// The simulated tree and backend a StationDevices owns, and which drive sits on which port.
class SimStationPorts {
public:
    // Holds references, so the tree and backend must outlive this object; MakeSimDevices keeps all
    // three in the same StationDevices.
    SimStationPorts(sim::SimUsbTree& tree, sim::SimScsiBackend& scsi, int portMode)
        : tree_(tree), scsi_(scsi), portMode_(portMode) {}

    // Checks run in this order: port range, then profile parse, then, under the lock, whether the
    // port is free. A bad profile is reported even for a port that is occupied.
    bool plug(int stationPort, const std::string& profileText, std::string& error) {
        if (stationPort < 1 || stationPort > kRunMaxSimDrives) {
            error = "station port " + std::to_string(stationPort) + " is not a port from 1 to " +
                    std::to_string(kRunMaxSimDrives);
            return false;
        }
        sim::SimProfile profile;
        if (!sim::ParseSimProfile(profileText, profile, error)) {
            error = "profile of port " + std::to_string(stationPort) + " ('" + profileText + "'): " + error;
            return false;
        }
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[size_t(stationPort - 1)];
        if (!slot.path.empty()) {
            error = "station port " + std::to_string(stationPort) + " already holds a drive";
            return false;
        }
        // Each insertion is a new drive: its own seed, and its own device path so that nothing
        // opened on the one before reaches it.
        const int i = stationPort - 1;
        // Example: port 3 (i = 2) on its second insertion (insertions = 1) gets seed + 2 + 16 =
        // seed + 18 and the path "sim2-2". Its first insertion got seed + 2 and "sim2".
        profile.seed += uint64_t(i) + uint64_t(kRunMaxSimDrives) * slot.insertions;
        std::string path = "sim" + std::to_string(i);
        if (slot.insertions > 0) path += "-" + std::to_string(slot.insertions + 1);
        // The backend learns the path before the tree lists the port, so a scan that finds the new
        // port can already open it. A tree refusal undoes the backend plug.
        scsi_.plug(path, sim::MakeSimDrive(profile));
        const SimPlugPoint at = SimPlugPointOf(stationPort, portMode_);
        if (!tree_.plug(at.hub, at.hubPort, {path})) {
            scsi_.unplug(path);
            error = "cannot plug a drive into " + at.hub + " port " + std::to_string(at.hubPort);
            return false;
        }
        // The slot changes only after both plugs succeed, so a failed plug leaves the port empty
        // and its insertion count unchanged.
        slot.path = path;
        slot.profile = profileText;
        ++slot.insertions;
        return true;
    }

    // The tree drops the port before the backend drops the path, the reverse of plug. insertions
    // is kept, so the next plug on this port gets a fresh path and seed.
    bool unplug(int stationPort) {
        if (stationPort < 1 || stationPort > kRunMaxSimDrives) return false;
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[size_t(stationPort - 1)];
        if (slot.path.empty()) return false;
        const SimPlugPoint at = SimPlugPointOf(stationPort, portMode_);
        tree_.unplug(at.hub, at.hubPort);
        scsi_.unplug(slot.path);
        slot.path.clear();
        slot.profile.clear();
        return true;
    }

    bool plugged(int stationPort, std::string* profileText) const {
        if (stationPort < 1 || stationPort > kRunMaxSimDrives) return false;
        std::lock_guard lock(mutex_);
        const Slot& slot = slots_[size_t(stationPort - 1)];
        // This is written even for an empty port, where the profile has been cleared to "".
        if (profileText) *profileText = slot.profile;
        return !slot.path.empty();
    }

private:
    struct Slot {
        std::string path;     // "" = empty port
        std::string profile;  // the profile text it was plugged with
        // Counts the successful plugs on this port and is never reset. It numbers the path suffix
        // and offsets the seed.
        uint64_t insertions = 0;
    };
    sim::SimUsbTree& tree_;
    sim::SimScsiBackend& scsi_;
    const int portMode_;
    // Mutable so that the const plugged() can lock. It serializes plug, unplug and plugged across
    // threads.
    mutable std::mutex mutex_;
    std::array<Slot, kRunMaxSimDrives> slots_{};
};

StationDevices::StationDevices() = default;
StationDevices::~StationDevices() = default;
StationDevices::StationDevices(StationDevices&&) noexcept = default;
StationDevices& StationDevices::operator=(StationDevices&&) noexcept = default;

bool StationDevices::plugSimDrive(int stationPort, const std::string& profileText, std::string& error) {
    if (!sim_) {
        error = "the station's devices are not simulated";
        return false;
    }
    return sim_->plug(stationPort, profileText, error);
}

// Returns false for real devices, so callers need not check simulated() first.
bool StationDevices::unplugSimDrive(int stationPort) { return sim_ && sim_->unplug(stationPort); }

bool StationDevices::simDrivePlugged(int stationPort, std::string* profileText) const {
    return sim_ && sim_->plugged(stationPort, profileText);
}

// A port's own non-empty profile wins. Otherwise the shared profile is used, and rom-a when that
// is empty too. Out-of-range ports get the shared choice.
std::string SimProfileChoice::forPort(int stationPort) const {
    if (stationPort >= 1 && stationPort <= kRunMaxSimDrives && !ports[size_t(stationPort - 1)].empty())
        return ports[size_t(stationPort - 1)];
    return all.empty() ? "rom-a" : all;
}

// The station numbers the root hub's ports in order in port mode 1, and in port mode 2 the
// ports of the external hubs in the order it walks them: hub A, then hub B.
SimPlugPoint SimPlugPointOf(int stationPort, int portMode) {
    const int i = stationPort - 1;
    // Example in hub-only mode: station port 11 (i = 10) lands on sim-hub-B port 3, and port 8 (i
    // = 7) on sim-hub-A port 8. Any other mode puts station port N on root port N.
    if (portMode == kPortModeHubOnly) return {i < kSimHubPorts ? "sim-hub-A" : "sim-hub-B", 1 + i % kSimHubPorts};
    return {kSimRootHub, 1 + i};
}

bool MakeSimDevices(int drives, const SimProfileChoice& profiles, uint32_t latencyUs, int portMode, StationDevices& out,
                    std::string& error) {
    if (drives < 0 || drives > kRunMaxSimDrives) {
        error = "a simulated station has 0 to " + std::to_string(kRunMaxSimDrives) + " drives, not " +
                std::to_string(drives);
        return false;
    }
    auto tree = std::make_unique<sim::SimUsbTree>();
    auto scsi = std::make_unique<sim::SimScsiBackend>();
    scsi->setLatencyUs(latencyUs);
    if (portMode == kPortModeHubOnly) {
        // The root hub's two ports carry the external hubs: A on port 1, B on port 2.
        tree->addRootHub(kSimRootHub, 2);
        tree->addHub(kSimRootHub, 1, "sim-hub-A", kSimHubPorts);
        tree->addHub(kSimRootHub, 2, "sim-hub-B", kSimHubPorts);
    } else {
        tree->addRootHub(kSimRootHub, kSimRootPorts);
    }
    auto ports = std::make_unique<SimStationPorts>(*tree, *scsi, portMode);
    // Drives go on ports 1 to drives in order. The first failure returns with out untouched, and
    // the partly built objects are freed with their unique_ptrs.
    for (int stationPort = 1; stationPort <= drives; ++stationPort)
        if (!ports->plug(stationPort, profiles.forPort(stationPort), error)) return false;
    // The old SimStationPorts, which refers to the old tree and backend, is dropped before they
    // are replaced. The new one's references stay valid because moving the unique_ptrs does not
    // move the objects they own.
    out.sim_.reset();
    out.tree = std::move(tree);
    out.scsi = std::move(scsi);
    out.sim_ = std::move(ports);
    return true;
}

bool MakeRealDevices(StationDevices& out, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory("/sys/bus/usb/devices", ec)) {
        error = "no USB devices in /sys/bus/usb/devices (is sysfs mounted?)";
        return false;
    }
    auto scsi = std::make_unique<LinuxScsiBackend>();
    int nodes = 0;
    int refused = 0;
    std::string firstRefused;
    // Each /dev entry whose name starts with "sg" is opened and closed at once. A directory error
    // ends the scan without failing the call.
    for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("sg", 0) != 0) continue;
        ++nodes;
        OpenResult opened = scsi->open(it->path().string());
        if (opened.handle != kInvalidHandle) {
            scsi->close(opened.handle);
            continue;
        }
        // Only permission refusals are counted. A node failing for another reason, such as EBUSY,
        // adds to nodes but not to refused.
        if (opened.osError == EACCES || opened.osError == EPERM) {
            ++refused;
            if (firstRefused.empty()) firstRefused = it->path().string();
        }
    }
    // Fails only when every sg node was refused. Example: 3 nodes, 2 EACCES and 1 EBUSY gives
    // refused 2 of 3, so the real devices are still set up, as they are when there are no sg nodes
    // at all.
    if (nodes > 0 && refused == nodes) {
        error = "no read-write access to the SCSI generic nodes (" + firstRefused +
                " and the others); give the operator group access to the bridges' /dev/sg* nodes";
        return false;
    }
    // Unlike MakeSimDevices, this leaves sim_ empty, so the plug calls refuse and simulated() is
    // false.
    out.sim_.reset();
    out.tree = std::make_unique<SysfsUsbTree>();
    out.scsi = std::move(scsi);
    return true;
}

}  // namespace nalor::apps
