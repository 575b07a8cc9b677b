#pragma once
// The USB tree and SCSI backend nalor-cli run drives: a simulated tree with simulated drives,
// or the computer's own (sysfs and SCSI generic nodes).
#include <cstdint>
#include <memory>
#include <string>

#include "RunOptions.h"
#include "platform/ScsiBackend.h"
#include "usb/UsbTree.h"

namespace nalor::cli {

struct RunDevices {
    std::unique_ptr<UsbTree> tree;
    std::unique_ptr<ScsiBackend> scsi;
};

// drives simulated drives "sim0".., one on each of station ports 1 to drives. Port mode 1 puts
// them on a 16-port root hub, port mode 2 on two 8-port hubs behind a 2-port root hub; either
// way drive i lands where the station numbers port i + 1, and gets that port's profile from
// profiles with the profile's seed plus i. False with a reason for a bad profile.
bool MakeSimDevices(int drives, const SimProfileChoice& profiles, uint32_t latencyUs, int portMode, RunDevices& out,
                    std::string& error);

// Where the drive of station port N (from 1) is plugged in the simulated tree.
struct SimPlugPoint {
    std::string hub;
    int hubPort = 0;
};
SimPlugPoint SimPlugPointOf(int stationPort, int portMode);

// The computer's USB tree and SCSI generic nodes. False with a reason when sysfs shows no USB
// devices or SCSI generic nodes exist and none of them can be opened read-write.
bool MakeRealDevices(RunDevices& out, std::string& error);

}  // namespace nalor::cli
