#pragma once
// The USB tree and SCSI backend the station programs drive: a simulated tree with simulated
// drives, or the computer's own (sysfs and SCSI generic nodes).
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ScsiBackend.h"
#include "usb/UsbTree.h"

namespace nalor::apps {

inline constexpr int kRunMaxSimDrives = 16;

// The simulated drives' profiles: one for every drive, and any station port's own over it.
struct SimProfileChoice {
    std::string all;                                    // --sim-profile P; "" = rom-a
    std::array<std::string, kRunMaxSimDrives> ports{};  // --sim-profile N=P, by station port - 1

    // The profile text of station port N (from 1).
    std::string forPort(int stationPort) const;
};

class SimStationPorts;

struct StationDevices {
    StationDevices();
    ~StationDevices();
    StationDevices(StationDevices&&) noexcept;
    StationDevices& operator=(StationDevices&&) noexcept;

    std::unique_ptr<UsbTree> tree;
    std::unique_ptr<ScsiBackend> scsi;

    // Simulated devices only: plugs a new drive with the given profile text into station port N
    // (1 to 16). False with a reason for a port out of range, a port that holds a drive, a
    // profile that does not parse, or devices that are not simulated. Safe while the scan and
    // the workers use tree and scsi.
    bool plugSimDrive(int stationPort, const std::string& profileText, std::string& error);
    // Pulls the simulated drive out of station port N: the tree no longer lists it and its
    // open handles fail with ENODEV. False when the port holds no simulated drive.
    bool unplugSimDrive(int stationPort);
    // Whether station port N holds a simulated drive, and its profile text.
    bool simDrivePlugged(int stationPort, std::string* profileText = nullptr) const;
    bool simulated() const { return sim_ != nullptr; }

private:
    friend bool MakeSimDevices(int, const SimProfileChoice&, uint32_t, int, StationDevices&, std::string&);
    friend bool MakeRealDevices(StationDevices&, std::string&);
    std::unique_ptr<SimStationPorts> sim_;
};

// drives simulated drives "sim0".., one on each of station ports 1 to drives (0 to 16). Port
// mode 1 puts them on a 16-port root hub, port mode 2 on two 8-port hubs behind a 2-port root
// hub; either way drive i lands where the station numbers port i + 1, and gets that port's
// profile from profiles with the profile's seed plus i. False with a reason for a bad profile.
bool MakeSimDevices(int drives, const SimProfileChoice& profiles, uint32_t latencyUs, int portMode, StationDevices& out,
                    std::string& error);

// Where the drive of station port N (from 1) is plugged in the simulated tree.
struct SimPlugPoint {
    std::string hub;
    int hubPort = 0;
};
SimPlugPoint SimPlugPointOf(int stationPort, int portMode);

// The computer's USB tree and SCSI generic nodes. False with a reason when sysfs shows no USB
// devices or SCSI generic nodes exist and none of them can be opened read-write.
bool MakeRealDevices(StationDevices& out, std::string& error);

}  // namespace nalor::apps
