#pragma once
// The options of nalor-cli run, parsed and checked.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/StationDevices.h"

namespace nalor::cli {

using apps::kRunMaxSimDrives;
using apps::SimProfileChoice;

struct RunOptions {
    std::string station;      // --station DIR; "" = the current directory
    int simDrives = 0;        // --sim N (1..16)
    SimProfileChoice simProfile;  // --sim-profile [N=]P, repeatable
    uint32_t simLatencyUs = 0;
    bool real = false;        // --real
    bool once = false;
    bool start = false;       // --start (also implied by --once)
    bool json = false;
    int portMode = 0;         // --port-mode 1|2; 0 = from the settings (USB_HUB) or 1
    std::string workOrder;
    std::string bom;
    std::string weeklyCode;
    bool trace = false;
    std::string serialsFile;  // --serials FILE: serial numbers for ASK_SERIAL, one per line
    std::string eventsFile;   // --events FILE|-: one JSON line per event ("-" = standard output)
    // --results FILE|URL|none: the results database ("" = none); relative to the station folder
    std::string results = "results.sqlite";
    bool resultsGiven = false;  // else RESULTS of the station settings, when set, decides
    bool strict = false;      // --strict: a warning of the loaders refuses the start
    bool simSwap = false;     // --sim-swap: a simulated drive with a result is swapped for a new one
    bool help = false;
    bool version = false;

    bool orderGiven() const { return !workOrder.empty() || !bom.empty() || !weeklyCode.empty(); }
};

// False with a one-line reason for an unknown option, a missing or bad value (a simulator
// profile that does not parse, a port number out of range), an option given twice (for
// --sim-profile: the default or the same port twice), or options that do not go together.
bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& options, std::string& error);

const char* RunHelpText();

}  // namespace nalor::cli
