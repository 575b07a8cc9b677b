// nalor-cli usb: one enumeration of the USB tree as the scan cycle sees it, from sysfs or from
// a simulated tree.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "common/CommandLine.h"
#include "common/StationDevices.h"
#include "platform/LinuxScsiBackend.h"
#include "platform/Trace.h"
#include "usb/SysfsUsbTree.h"
#include "usb/UsbEnumeration.h"

namespace nalor::cli {
namespace {

void PrintHelp() {
    std::printf("Usage: nalor-cli usb [--sysfs DIR] [--dev DIR] [--mode 1|2] [--trace]\n"
                "       nalor-cli usb --sim N [--mode 1|2] [--trace]\n"
                "Enumerates the USB tree once, as a scan pass does: prints the hub records in\n"
                "enumeration order with their port counts, every hub port's state, station port\n"
                "(from 1, as the port boxes and run number them) and the drive's device node,\n"
                "then the station ports that hold a drive.\n\n"
                "  --sysfs DIR   sysfs root to read (default /sys)\n"
                "  --dev DIR     folder of the device nodes (default /dev)\n"
                "  --mode M      1 = the computer's own ports (default), 2 = external hub ports only\n"
                "  --sim N       the simulated tree 'run --sim N' drives, with N drives (0 to %d)\n"
                "                \"sim0\"... on station ports 1 to N: in port mode 1 a 16-port root\n"
                "                hub \"sim-usb1\", in port mode 2 two 8-port hubs behind a 2-port\n"
                "                root hub\n"
                "  --trace       the enumeration's trace on stderr\n"
                "  --help        this text\n"
                "  --version     the program's version\n\n"
                "Port states: 0x00 nothing usable, 0x01 hub, 0x06 drive whose node cannot be\n"
                "opened, 0x12 drive opened.\n"
                "Exit status: 0 hubs found, 1 no usable root hub, 2 bad arguments.\n",
                apps::kRunMaxSimDrives);
}

// simDrives of -1 means no --sim was given, so the sysfs tree is read; 0 is a valid simulated
// station with no drives.
struct Options {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    int mode = kPortModePc;
    int simDrives = -1;
    bool trace = false;
};

// "" when parsed, otherwise what is wrong.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
    // Set by either --sysfs or --dev, so both options clash with --sim.
    bool sysfsGiven = false;
    std::vector<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --trace is a plain flag and may repeat. Every other option takes a value and may be
        // given only once.
        if (a == "--trace") {
            o.trace = true;
            continue;
        }
        if (a != "--sysfs" && a != "--dev" && a != "--mode" && a != "--sim") return "unexpected argument '" + a + "'";
        if (std::find(seen.begin(), seen.end(), a) != seen.end()) return a + " given twice";
        seen.push_back(a);
        // The value is always the next argument, so a lone 'usb --mode' is refused here.
        if (i + 1 >= args.size()) return a + " needs a value";
        const std::string& v = args[++i];
        long n = 0;
        if (a == "--sysfs" || a == "--dev") {
            if (v.empty()) return a + " needs a folder";
            (a == "--sysfs" ? o.sysfs : o.dev) = v;
            sysfsGiven = true;
        } else if (a == "--mode") {
            // The accepted range runs from kPortModePc to kPortModeHubOnly; any other value is
            // refused.
            if (!apps::ParseDecimal(v, kPortModePc, kPortModeHubOnly, n)) return "--mode takes 1 or 2, not '" + v + "'";
            o.mode = int(n);
        } else {
            if (!apps::ParseDecimal(v, 0, apps::kRunMaxSimDrives, n))
                return "--sim takes a number of drives from 0 to " + std::to_string(apps::kRunMaxSimDrives) + ", not '" +
                       v + "'";
            o.simDrives = int(n);
        }
    }
    // Checked after the loop, so the order of the options does not matter.
    if (sysfsGiven && o.simDrives >= 0) return "--sim does not go with --sysfs or --dev";
    return {};
}

// Prints each hub record with its ports, then the presence table. Station and hub port numbers are
// stored from 0 and printed from 1, so a stored station port 0 shows as 1 and kNoStationPort shows
// as '-'. A port with an empty device path gets no node column.
void PrintTopology(const UsbTopology& t, const PortPresenceTable& table, int mode) {
    std::printf("Port mode %d: %d hub record%s, %d station port%s numbered\n", mode, t.hubCount,
                t.hubCount == 1 ? "" : "s", t.nextStationPort, t.nextStationPort == 1 ? "" : "s");
    for (int h = 0; h < t.hubCount; ++h) {
        const HubRecord& hub = t.gHubInfo.hubs[size_t(h)];
        std::printf("\nHub %d  %s  %d port%s%s\n", h, hub.HubName, hub.PortCount, hub.PortCount == 1 ? "" : "s",
                    t.rootHub[size_t(h)] ? "  (root hub)" : "");
        for (int k = 0; k < hub.PortCount; ++k) {
            const uint8_t p = hub.StationPort[size_t(k)];
            char station[8] = "-";
            // The 8-byte buffer holds any uint8_t value plus one, which is at most three digits
            // plus the terminator.
            if (p != kNoStationPort) std::snprintf(station, sizeof station, "%u", unsigned(p) + 1);
            if (hub.DevicePath[k][0] == '\0')
                std::printf("  port %2d  state 0x%02X  station %s\n", k + 1, unsigned(hub.PortState[size_t(k)]), station);
            else
                std::printf("  port %2d  state 0x%02X  station %-3s %s\n", k + 1, unsigned(hub.PortState[size_t(k)]),
                            station, hub.DevicePath[k]);
        }
    }
    std::printf("\nStation ports with a drive:\n");
    int count = 0;
    for (int p = 0; p < kStationPortCount; ++p) {
        const PortPresence& e = table[size_t(p)];
        if (!e.present) continue;
        ++count;
        // hubIndex and hubPort index back into the hub records to fetch the drive's device node.
        const HubRecord& hub = t.gHubInfo.hubs[e.hubIndex];
        std::printf("  Port %-2d  hub %u port %u  %s\n", p + 1, unsigned(e.hubIndex), unsigned(e.hubPort) + 1,
                    hub.DevicePath[e.hubPort]);
    }
    if (count == 0) std::printf("  none\n");
}

int RunUsb(const std::vector<std::string>& args) {
    // --help and --version are answered before any other option is checked.
    switch (apps::FindInfoRequest(args)) {
        case apps::InfoRequest::Help: PrintHelp(); return kExitOk;
        case apps::InfoRequest::Version: return PrintVersion("usb");
        case apps::InfoRequest::None: break;
    }
    Options o;
    if (std::string error = ParseOptions(args, o); !error.empty()) return UsageError("usb", error);

    // The same simulated station as run's, so both number its drives alike.
    apps::StationDevices devices;
    if (o.simDrives >= 0) {
        std::string error;
        // The simulated station is built by the same MakeSimDevices call that run uses. A failure
        // there is reported as a usage error with status 2.
        if (!apps::MakeSimDevices(o.simDrives, apps::SimProfileChoice{}, 0, o.mode, devices, error)) {
            std::fprintf(stderr, "usb: %s\n", error.c_str());
            return kExitUsage;
        }
    } else {
        devices.tree = std::make_unique<SysfsUsbTree>(o.sysfs, o.dev);
        devices.scsi = std::make_unique<LinuxScsiBackend>();
    }
    NullTrace quiet;
    StreamTrace loud(stderr);
    // The trace chosen here is the only one the enumeration context receives.
    TraceSink& trace = o.trace ? static_cast<TraceSink&>(loud) : quiet;

    auto topology = std::make_unique<UsbTopology>();
    auto table = std::make_unique<PortPresenceTable>();
    ResetPortPresence(*table);
    UsbEnumerationContext context{*devices.tree, *devices.scsi, trace};
    // An enumeration error also exits with 2, without printing anything. Finding no hubs still
    // prints the empty topology before the status 1 message.
    if (Enumerate(context, o.mode, *topology, *table) != kEnumerateOk) return kExitUsage;
    PrintTopology(*topology, *table, o.mode);
    if (topology->hubCount == 0) {
        // The ' under DIR' tail is printed only for the sysfs tree.
        std::fprintf(stderr, "usb: no usable USB root hub found%s%s\n", o.simDrives >= 0 ? "" : " under ",
                     o.simDrives >= 0 ? "" : o.sysfs.c_str());
        return kExitFail;
    }
    return kExitOk;
}

// This static registration adds usb to Commands() before main runs.
RegisterCommand reg{"usb", "show the USB hubs, ports and drives as the port scan numbers them", &RunUsb};

}  // namespace
}  // namespace nalor::cli
