#pragma once
// The options of nalor, the station's window.
#include <cstdint>
#include <string>
#include <vector>

#include "common/StationDevices.h"

namespace nalor::app {

struct NalorOptions {
    std::string station;          // --station DIR; "" = the current directory
    int simDrives = -1;           // --sim N (0..16); -1 = real drives
    apps::SimProfileChoice simProfile;  // --sim-profile [N=]P
    uint32_t simLatencyUs = 0;    // --sim-latency-us N
    bool start = false;           // --start: Start pressed once the drives are attached
    bool once = false;            // --once: the window closes when the first run has ended
    std::string screenshot;       // --screenshot FILE
    // --results FILE|URL|none ("" = none); not given: RESULTS of the settings, else the default
    std::string results = "results.sqlite";
    bool resultsGiven = false;
    bool trace = false;           // --trace: diagnostics to stderr
    bool help = false;

    bool simulated() const { return simDrives >= 0; }
};

// False with a one-line reason for an unknown option or a missing or bad value.
bool ParseNalorOptions(const std::vector<std::string>& args, NalorOptions& options, std::string& error);
const char* NalorHelpText();

}  // namespace nalor::app
