#pragma once
// The window's Simulation menu over the program's simulated devices.
#include "common/StationDevices.h"
#include "gui/SimulatedDrives.h"

namespace nalor::app {

class SimDrives final : public gui::SimulatedDrives {
public:
    // defaultProfile: the profile of --sim-profile, offered first ("" = rom-a).
    SimDrives(apps::StationDevices& devices, std::string defaultProfile);

    bool plug(int stationPort, const std::string& profileText, std::string& error) override;
    bool unplug(int stationPort, std::string& error) override;
    bool plugged(int stationPort) const override;
    std::vector<gui::SimProfileEntry> profiles() const override;

private:
    apps::StationDevices& devices_;
    std::string defaultProfile_;
};

// The built-in profiles of the menu: good drives and drives with one fault each.
std::vector<gui::SimProfileEntry> BuiltInSimProfiles();

}  // namespace nalor::app
