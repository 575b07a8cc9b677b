#pragma once
// Simulated drives a window can plug and pull while the station runs (nalor --sim N). The
// program that made the drives implements it; the window only offers it in its Simulation menu.
#include <string>
#include <vector>

namespace nalor::gui {

struct SimProfileEntry {
    std::string label;  // what the menu shows
    std::string text;   // the profile as the simulator reads it
};

class SimulatedDrives {
public:
    virtual ~SimulatedDrives() = default;
    // Station ports count from 1. False with a reason the operator can act on.
    virtual bool plug(int stationPort, const std::string& profileText, std::string& error) = 0;
    virtual bool unplug(int stationPort, std::string& error) = 0;
    virtual bool plugged(int stationPort) const = 0;
    // The profiles offered for a new drive, the first is the default.
    virtual std::vector<SimProfileEntry> profiles() const = 0;
};

}  // namespace nalor::gui
