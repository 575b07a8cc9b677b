#pragma once
// One port on a simulated drive, with a fake clock and a captured trace, sharing the
// station-wide controller state it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "sim/SimScsiBackend.h"
#include "llf/PortSlot.h"
#include "transport/DeviceAccess.h"
#include "transport/Transport.h"

namespace nalor::test {

inline sim::SimProfile SimProfileOf(const std::string& text) {
    sim::SimProfile profile;
    std::string error;
    EXPECT_TRUE(sim::ParseSimProfile(text, profile, error)) << error;
    return profile;
}

struct SimPort {
    sim::SimScsiBackend scsi;
    CaptureTrace trace;
    FakeClock clock{1000};
    Transport transport;
    std::shared_ptr<sim::SimDrive> drive;
    PortSlot slot = MakeInitialSlot(0);

    SimPort(const std::string& profile, ControllerState& controller)
        : transport{scsi, trace, clock, controller}, drive(sim::MakeSimDrive(SimProfileOf(profile))) {
        scsi.plug("sim0", drive);
        std::strcpy(slot.devicePath, "sim0");
        slot.deviceHandle = OpenDevice(transport, slot);
        EXPECT_NE(slot.deviceHandle, kInvalidHandle);
    }
};

}  // namespace nalor::test
