// nalor-cli doctor: tells why the station cannot reach a drive on this PC, one line per check.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "CliCommand.h"
#include "DoctorChecks.h"
#include "common/CommandLine.h"

namespace nalor::cli {
namespace {

// Prints the usage text to stdout; RunDoctor returns kExitOk right after it, before any option is
// parsed or checked.
void PrintHelp() {
    std::printf("Usage: nalor-cli doctor [--sysfs DIR] [--dev DIR] [--station DIR] [--as-user USER]\n"
                "Checks what the station needs to reach its drives, one line per check, each OK,\n"
                "WARN or FAIL with what was found and what to do: the sg driver; for every USB\n"
                "mass-storage device, the driver bound to it (usb-storage, or uas with the quirk\n"
                "line for its ids), its /dev/sgN node and whether the user may open it read-write\n"
                "(mode, owner, group, ACL, group membership); and another station holding the\n"
                "station folder's lock.\n\n"
                "  --sysfs DIR     sysfs root to read (default /sys)\n"
                "  --dev DIR       folder of the device nodes (default /dev)\n"
                "  --station DIR   the station folder whose lock is checked (default: the current\n"
                "                  directory)\n"
                "  --as-user USER  judge node access for USER (a name or uid; 'UID:GID,...' gives\n"
                "                  the groups too) instead of this process, e.g. run as root for\n"
                "                  an operator\n"
                "  --help          this text\n"
                "  --version       the program's version\n\n"
                "Exit status: 0 nothing failed (warnings allowed), 1 a check failed, 2 bad arguments.\n");
}

// Returns an empty string on success, otherwise the message for UsageError. Only the four valued
// options are accepted, each at most once and each with a non-empty value; options that are left
// out keep the DoctorInputs defaults.
std::string ParseOptions(const std::vector<std::string>& args, DoctorInputs& in) {
    std::vector<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--sysfs" && a != "--dev" && a != "--station" && a != "--as-user")
            return "unexpected argument '" + a + "'";
        // The duplicate test runs before the value is taken, so '--dev a --dev b' fails here
        // rather than letting the second value silently win.
        if (std::find(seen.begin(), seen.end(), a) != seen.end()) return a + " given twice";
        seen.push_back(a);
        // An empty value is refused here, so '--dev ""' gets "needs a value" rather than a
        // missing-folder message later.
        if (i + 1 >= args.size() || args[i + 1].empty()) return a + " needs a value";
        const std::string& v = args[++i];
        if (a == "--sysfs") {
            in.sysfs = v;
        } else if (a == "--dev") {
            in.dev = v;
        } else if (a == "--station") {
            in.station = v;
        } else {
            std::string error;
            // This replaces the process identity that RunDoctor stored before parsing, so node
            // access is then judged for the named user.
            if (!ResolveIdentity(v, in.who, error)) return "--as-user: " + error;
        }
    }
    // The folder checks run only after every option has been read, so they test the final values,
    // defaults included. The error_code overload turns a missing or unreadable path into false
    // instead of an exception.
    for (const auto& [option, folder] : {std::pair{"--sysfs", &in.sysfs}, {"--dev", &in.dev}, {"--station", &in.station}}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*folder, ec)) return std::string(option) + ": no folder '" + *folder + "'";
    }
    return {};
}

int RunDoctor(const std::vector<std::string>& args) {
    // A help or version request wins over every other argument, so 'doctor --bogus --help' still
    // prints the help.
    switch (apps::FindInfoRequest(args)) {
        case apps::InfoRequest::Help: PrintHelp(); return kExitOk;
        case apps::InfoRequest::Version: return PrintVersion("doctor");
        case apps::InfoRequest::None: break;
    }
    DoctorInputs in;
    in.who = ProcessIdentity();
    if (std::string error = ParseOptions(args, in); !error.empty()) return UsageError("doctor", error);

    // Indexed by the CheckLevel value: Ok 0, Warn 1, Fail 2, in the enum's order. For example, 5
    // OK and 2 WARN lines print "doctor: 5 OK, 2 WARN, 0 FAIL" and exit with kExitOk.
    int counts[3] = {0, 0, 0};
    for (const CheckLine& line : RunDoctorChecks(in)) {
        ++counts[int(line.level)];
        std::printf("%s\n", FormatCheckLine(line).c_str());
    }
    std::printf("doctor: %d OK, %d WARN, %d FAIL\n", counts[0], counts[1], counts[2]);
    // Warnings never change the exit status; a single FAIL line makes it kExitFail.
    return counts[int(CheckLevel::Fail)] > 0 ? kExitFail : kExitOk;
}

RegisterCommand reg{"doctor", "check what the station needs to reach its drives on this PC", &RunDoctor};

}  // namespace
}  // namespace nalor::cli
