/*
 * Connects the window's Simulation menu to StationDevices. Plug, unplug and plugged pass the
 * station port straight through, and profiles lists the menu's choices.
 */
#include "SimDrives.h"

namespace nalor::app {

std::vector<gui::SimProfileEntry> BuiltInSimProfiles() {
    return {
        {"ROM A drive", "rom-a"},
        {"ROM B drive", "rom-b"},
        {"ROM A drive behind a GL3310 bridge", "rom-a,bridge=gl3310"},
        {"Slow drive (2 ms per transfer)", "rom-a,latency-us=2000"},
        {"Drive that is not ready for a while", "rom-a,not-ready=4"},
        {"Fault: DRAM test fails", "rom-a,dram-check=fail"},
        {"Fault: no flash die answers", "rom-a,dies=0"},
        {"Fault: wrong flash ID on BE 0, CE 0", "rom-a,wrong-id=0:0"},
        {"Fault: no block for the S block", "rom-a,sblock=fail"},
        {"Fault: drive pulled halfway", "rom-a,disappear-after=20000"},
        {"Fault: USB transfers fail now and then", "rom-a,fail-rate=0.0005"},
    };
}

SimDrives::SimDrives(apps::StationDevices& devices, std::string defaultProfile)
    : devices_(devices), defaultProfile_(std::move(defaultProfile)) {}

bool SimDrives::plug(int stationPort, const std::string& profileText, std::string& error) {
    return devices_.plugSimDrive(stationPort, profileText, error);
}

bool SimDrives::unplug(int stationPort, std::string& error) {
    // unplugSimDrive only reports false, so unplug writes its own reason.
    if (devices_.unplugSimDrive(stationPort)) return true;
    error = "no simulated drive on the port";
    return false;
}

bool SimDrives::plugged(int stationPort) const { return devices_.simDrivePlugged(stationPort); }

std::vector<gui::SimProfileEntry> SimDrives::profiles() const {
    std::vector<gui::SimProfileEntry> all = BuiltInSimProfiles();
    // Only the first built-in ("rom-a") is compared, so an empty default or "rom-a" leaves the
    // list unchanged, while "rom-b" is added on top.
    if (!defaultProfile_.empty() && defaultProfile_ != all.front().text)
        all.insert(all.begin(), {"This session's profile (" + defaultProfile_ + ")", defaultProfile_});
    return all;
}

}  // namespace nalor::app
