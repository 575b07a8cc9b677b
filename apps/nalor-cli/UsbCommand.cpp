// nalor-cli usb: one enumeration of the USB tree as the scan cycle sees it, from sysfs or from
// a simulated tree.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "platform/LinuxScsiBackend.h"
#include "platform/Trace.h"
#include "sim/SimDrive.h"
#include "sim/SimScsiBackend.h"
#include "sim/SimUsbTree.h"
#include "usb/SysfsUsbTree.h"
#include "usb/UsbEnumeration.h"

namespace nalor::cli {
namespace {

constexpr int kSimHubPorts = 8;
constexpr int kSimMaxDrives = 2 * kSimHubPorts;

void PrintHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: nalor-cli usb [--sysfs DIR] [--dev DIR] [--mode 1|2] [--trace]\n"
                 "       nalor-cli usb --sim N [--mode 1|2] [--trace]\n"
                 "Enumerates the USB tree once, as a scan pass does: prints the hub records in\n"
                 "enumeration order with their port counts, every hub port's state, station port\n"
                 "number (from 0; the port box shows it plus one) and the drive's device node,\n"
                 "then the station ports that hold a drive.\n\n"
                 "  --sysfs DIR   sysfs root to read (default /sys)\n"
                 "  --dev DIR     folder of the device nodes (default /dev)\n"
                 "  --mode M      1 = the computer's own ports (default), 2 = external hub ports only\n"
                 "  --sim N       a simulated tree instead: root hub \"sim-usb1\" (4 ports) with two\n"
                 "                8-port hubs on ports 1 and 2, and N drives (0 to 16) \"sim0\"...\n"
                 "                on the hub ports in order; use --mode 2 to number them\n"
                 "  --trace       the enumeration's trace on stderr\n"
                 "  --help        this text\n\n"
                 "Port states: 0x00 nothing usable, 0x01 hub, 0x06 drive whose node cannot be\n"
                 "opened, 0x12 drive opened.\n"
                 "Exit status: 0 hubs found, 1 no usable root hub, 2 bad arguments.\n");
}

struct Options {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    int mode = kPortModePc;
    int simDrives = -1;
    bool trace = false;
};

bool ParseInt(const std::string& text, int& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// kExitOk when parsed, kExitUsage with a message otherwise; help sets showHelp.
int ParseOptions(const std::vector<std::string>& args, Options& o, bool& showHelp) {
    bool sysfsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            showHelp = true;
            return kExitOk;
        }
        if (a == "--trace") {
            o.trace = true;
            continue;
        }
        if (i + 1 >= args.size() || (a != "--sysfs" && a != "--dev" && a != "--mode" && a != "--sim")) {
            std::fprintf(stderr, "usb: unexpected argument '%s'\n\n", a.c_str());
            return kExitUsage;
        }
        const std::string& v = args[++i];
        if (a == "--sysfs" || a == "--dev") {
            (a == "--sysfs" ? o.sysfs : o.dev) = v;
            sysfsGiven = true;
        } else if (a == "--mode") {
            if (!ParseInt(v, o.mode) || (o.mode != kPortModePc && o.mode != kPortModeHubOnly)) {
                std::fprintf(stderr, "usb: --mode takes 1 or 2, not '%s'\n\n", v.c_str());
                return kExitUsage;
            }
        } else if (!ParseInt(v, o.simDrives) || o.simDrives > kSimMaxDrives) {
            std::fprintf(stderr, "usb: --sim takes a number of drives from 0 to %d, not '%s'\n\n", kSimMaxDrives,
                         v.c_str());
            return kExitUsage;
        }
    }
    if (sysfsGiven && o.simDrives >= 0) {
        std::fprintf(stderr, "usb: --sim does not go with --sysfs or --dev\n\n");
        return kExitUsage;
    }
    return kExitOk;
}

void BuildSimTree(int drives, sim::SimUsbTree& tree, sim::SimScsiBackend& scsi) {
    tree.addRootHub("sim-usb1", 4);
    tree.addHub("sim-usb1", 1, "sim-hub-A", kSimHubPorts);
    tree.addHub("sim-usb1", 2, "sim-hub-B", kSimHubPorts);
    for (int i = 0; i < drives; ++i) {
        const std::string path = "sim" + std::to_string(i);
        scsi.plug(path, sim::MakeSimDrive(sim::SimProfile{}));
        tree.plug(i < kSimHubPorts ? "sim-hub-A" : "sim-hub-B", 1 + i % kSimHubPorts, {path});
    }
}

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
            if (p != kNoStationPort) std::snprintf(station, sizeof station, "%u", unsigned(p));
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
        const HubRecord& hub = t.gHubInfo.hubs[e.hubIndex];
        std::printf("  Port %-2d  hub %u port %u  %s\n", p + 1, unsigned(e.hubIndex), unsigned(e.hubPort) + 1,
                    hub.DevicePath[e.hubPort]);
    }
    if (count == 0) std::printf("  none\n");
}

int RunUsb(const std::vector<std::string>& args) {
    Options o;
    bool showHelp = false;
    if (ParseOptions(args, o, showHelp) != kExitOk) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    if (showHelp) {
        PrintHelp(stdout);
        return kExitOk;
    }

    std::unique_ptr<UsbTree> tree;
    std::unique_ptr<ScsiBackend> scsi;
    if (o.simDrives >= 0) {
        auto simTree = std::make_unique<sim::SimUsbTree>();
        auto simScsi = std::make_unique<sim::SimScsiBackend>();
        BuildSimTree(o.simDrives, *simTree, *simScsi);
        tree = std::move(simTree);
        scsi = std::move(simScsi);
    } else {
        tree = std::make_unique<SysfsUsbTree>(o.sysfs, o.dev);
        scsi = std::make_unique<LinuxScsiBackend>();
    }
    NullTrace quiet;
    StreamTrace loud(stderr);
    TraceSink& trace = o.trace ? static_cast<TraceSink&>(loud) : quiet;

    auto topology = std::make_unique<UsbTopology>();
    auto table = std::make_unique<PortPresenceTable>();
    ResetPortPresence(*table);
    UsbEnumerationContext context{*tree, *scsi, trace};
    if (Enumerate(context, o.mode, *topology, *table) != kEnumerateOk) return kExitUsage;
    PrintTopology(*topology, *table, o.mode);
    if (topology->hubCount == 0) {
        std::fprintf(stderr, "usb: no usable USB root hub found%s%s\n", o.simDrives >= 0 ? "" : " under ",
                     o.simDrives >= 0 ? "" : o.sysfs.c_str());
        return kExitFail;
    }
    return kExitOk;
}

RegisterCommand reg{"usb", "show the USB hubs, ports and drives as the port scan numbers them", &RunUsb};

}  // namespace
}  // namespace nalor::cli
