/*
 * Parses the arguments of nalor-cli run into RunOptions in one pass, then checks the combinations
 * that need the whole command line. Each flag or valued option is accepted once, except
 * --sim-profile. AddSimProfile files each of its values under the default or under one port and
 * parses it as a simulator profile. Checks that depend on other options, such as a --sim-profile
 * port beyond --sim N, run after the loop because options may come in any order. The first failure
 * returns false with a one-line reason, and RunOptions may then be partly filled.
 */
#include "RunOptions.h"

#include <set>

#include "sim/SimProfile.h"

namespace nalor::cli {
namespace {

// Decimal digits only, at most max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
    // Texts longer than 10 digits are refused before the loop, so value (at most 9999999999)
    // cannot overflow uint64_t. A sign or a space fails the digit test. "007" gives 7.
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return value <= max;
}

// One --sim-profile value: "P" for every port, or "N=P" for station port N. A port is named
// when an '=' comes before the first ','; the profile keys' own '=' come after one.
bool AddSimProfile(const std::string& value, SimProfileChoice& choice, std::string& error) {
    // Every message starts with the option and its value as given.
    const std::string named = "--sim-profile '" + value + "'";
    const size_t eq = value.find('=');
    // With "3=rom-a,check-at=40", '=' is at 1 and the first ',' at 7, so port 3 is named. With
    // "rom-a,fail-rate=0.001", '=' is at 15, after ',' at 5, so the whole text is the default
    // profile. With no ',' at all, find gives npos, so any '=' names a port.
    const bool forPort = eq != std::string::npos && eq < value.find(',');
    uint64_t port = 0;
    // Port 0 and ports above kRunMaxSimDrives are refused here. ParseRunOptions checks whether the
    // port is within --sim N once every option is read.
    if (forPort && (!ParseUnsigned(value.substr(0, eq), kRunMaxSimDrives, port) || port == 0)) {
        error = named + ": the port must be a station port from 1 to " + std::to_string(kRunMaxSimDrives) +
                ", not '" + value.substr(0, eq) + "'";
        return false;
    }
    const std::string profile = forPort ? value.substr(eq + 1) : value;
    // slot refers into choice, so the assignment at the end stores the profile in place.
    std::string& slot = forPort ? choice.ports[size_t(port - 1)] : choice.all;
    if (profile.empty()) {
        error = named + " needs a profile";
        return false;
    }
    // A non-empty slot means this port, or the default, was given already.
    if (!slot.empty()) {
        error = forPort ? "--sim-profile gives port " + std::to_string(port) + " twice"
                        : "--sim-profile without a port given twice";
        return false;
    }
    // The profile is parsed only to check it. parsed is dropped and the text itself is kept.
    sim::SimProfile parsed;
    std::string reason;
    if (!sim::ParseSimProfile(profile, parsed, reason)) {
        error = named + ": " + reason;
        return false;
    }
    slot = profile;
    return true;
}

}  // namespace

// The usage text printed for --help and -h.
const char* RunHelpText() {
    return "Usage: nalor-cli run [--station DIR] (--sim N [--sim-profile [PORT=]P]... [--sim-latency-us N]\n"
           "                     [--sim-swap]\n"
           "                     | --real) [--start] [--once] [--json] [--port-mode 1|2]\n"
           "                     [--work-order W --bom B --weekly-code C] [--serials FILE]\n"
           "                     [--events FILE|-] [--results FILE|URL|none] [--strict] [--trace]\n"
           "Runs the production station without a window in a station folder: reads its\n"
           "AP_Setting.ini, selects and loads the configuration it names (the first *.cfg of\n"
           "the configuration folder when it names none), scans the USB ports every 1.5 s and\n"
           "formats the drives once Start is pressed. It writes the same run folders, logs\n"
           "and reports as the station's window. Runs change the folder (serial numbers,\n"
           "logs): point it at a copy of examples/ rather than the original.\n\n"
           "  --station DIR       the station folder (default: the current directory)\n"
           "  --sim N             N simulated drives (1 to 16) in a simulated USB tree: in port\n"
           "                      mode 1 on the ports of one 16-port root hub, in port mode 2\n"
           "                      on two 8-port hubs behind a root hub\n"
           "  --sim-profile P     the simulated drives' profile (default rom-a), e.g.\n"
           "                      rom-b,bridge=gl3310 or rom-a,fail-rate=0.001; each drive\n"
           "                      gets the profile's seed plus its number (from 0)\n"
           "  --sim-profile PORT=P\n"
           "                      the drive on station port PORT (1 to the number of drives,\n"
           "                      in either port mode) gets profile P instead, e.g.\n"
           "                      3=rom-a,disappear-after=5000 or 1=rom-a,check-at=40; give\n"
           "                      it once per port, next to one default without PORT=\n"
           "                      (sim/SimProfile.h lists every key)\n"
           "  --sim-latency-us N  every simulated transfer takes at least N microseconds\n"
           "  --sim-swap          as an operator swapping drives: a simulated drive that has a\n"
           "                      result is taken out and, two seconds later, a new one with\n"
           "                      the same profile is plugged in; SIGUSR1 then starts it\n"
           "  --real              the computer's USB tree (sysfs) and SCSI generic nodes; needs\n"
           "                      read-write access to /dev/sg*\n"
           "  --start             press Start once: every drive present then is formatted\n"
           "  --once              end when every drive present at Start has a result (implies\n"
           "                      --start); without it the station runs until SIGINT or SIGTERM\n"
           "                      (SIGUSR1 presses Start again, as the operator would after\n"
           "                      changing drives)\n"
           "  --json              print the results as one JSON document on stdout (the live\n"
           "                      port lines go to stderr)\n"
           "  --port-mode M       1 = the computer's own USB ports (default), 2 = the ports of\n"
           "                      external hubs only (fixed to 2 when USB_HUB is set)\n"
           "  --work-order W      production-information mode (UI_MODE=1): the order data the\n"
           "  --bom B             window would ask for, 1 to 20 characters each; all three are\n"
           "  --weekly-code C     needed in that mode and refused outside it\n"
           "  --serials FILE      with ASK_SERIAL: the serial numbers, one per line, taken in\n"
           "                      order and marked used in the file (a restart never reuses\n"
           "                      one); without it the serials are asked on the terminal, and\n"
           "                      without a terminal the station refuses to start\n"
           "  --events FILE|-     one JSON line per event (attached, started, stage, passed,\n"
           "                      failed, stopped, removed), flushed as it happens, appended\n"
           "                      to FILE or written to standard output (-)\n"
           "  --results FILE|URL  every ended drive's record goes to this results database:\n"
           "                      a SQLite file (default: RESULTS of AP_Setting.ini, else\n"
           "                      results.sqlite in the station folder), or a line's\n"
           "                      PostgreSQL server as\n"
           "                      postgresql://user@host/db, with the station folder's\n"
           "                      results.sqlite keeping the records until the server has\n"
           "                      them; 'none' keeps no database (see nalor-cli history)\n"
           "  --strict            refuse to start when the loaders warn about the settings,\n"
           "                      the configuration or the files it names\n"
           "  --trace             the station's trace lines on stderr\n"
           "  --version           the program's version\n"
           "  --help              this text\n\n"
           "While it runs, one line per port shows its state, progress and status (redrawn in\n"
           "place on a terminal). At the end a table gives port, serial, result code, error\n"
           "location, disk size and run time, then \"Pass: P Fail: F Yield: Y % Count: C\".\n\n"
           "Every drive's record has a verdict beside its result code: pass, fail (the drive\n"
           "is bad) or error (the station, the link or the operator: an OS error, a lost\n"
           "drive, a missing file, a stop), with the OS error and SCSI sense that led to it.\n\n"
           "Exit status: 0 every run passed, 1 a drive did not pass, 2 bad arguments or a\n"
           "station that cannot start (bad folder, no configuration, a second station on the\n"
           "folder, --real without access, no serial source, --strict with warnings), 3 the\n"
           "operator stopped the station (SIGINT or SIGTERM) while drives were formatted.\n";
}

bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& o, std::string& error) {
    // Holds every option name met so far. Values are never added.
    std::set<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --help or --version ends parsing at once with true, and later arguments are not checked.
        // An error in an earlier argument has already returned false.
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        }
        if (a == "--version") {
            o.version = true;
            return true;
        }
        // --sim-profile is exempt because it may repeat, and AddSimProfile refuses the same port
        // or default twice.
        if (!seen.insert(a).second && a != "--sim-profile") {
            error = a + " given twice";
            return false;
        }
        // These flags take no value. The conditional chooses the bool to set, and anything that is
        // not one of the first six is "--sim-swap".
        if (a == "--real" || a == "--once" || a == "--start" || a == "--json" || a == "--trace" || a == "--strict" ||
            a == "--sim-swap") {
            (a == "--real"     ? o.real
             : a == "--once"   ? o.once
             : a == "--start"  ? o.start
             : a == "--json"   ? o.json
             : a == "--trace"  ? o.trace
             : a == "--strict" ? o.strict
                               : o.simSwap) = true;
            continue;
        }
        static const std::set<std::string> valued = {"--station", "--sim", "--sim-profile", "--sim-latency-us",
                                                     "--port-mode", "--work-order", "--bom", "--weekly-code",
                                                     "--serials", "--events", "--results"};
        // Anything else, including a stray value, is refused.
        if (valued.count(a) == 0) {
            error = "unexpected argument '" + a + "'";
            return false;
        }
        // A valued option in last place has nothing to take.
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        // The value is consumed here, and the loop's ++i moves past it. A value such as "--once"
        // after --station is therefore taken as the folder name.
        const std::string& v = args[++i];
        uint64_t n = 0;
        if (a == "--station") {
            if (v.empty()) {
                error = "--station needs a folder";
                return false;
            }
            o.station = v;
        } else if (a == "--sim") {
            if (!ParseUnsigned(v, kRunMaxSimDrives, n) || n == 0) {
                error = "--sim takes a number of drives from 1 to " + std::to_string(kRunMaxSimDrives) + ", not '" + v + "'";
                return false;
            }
            o.simDrives = int(n);
        } else if (a == "--sim-profile") {
            if (!AddSimProfile(v, o.simProfile, error)) return false;
        } else if (a == "--sim-latency-us") {
            // 0 is allowed here, unlike for --sim.
            if (!ParseUnsigned(v, 10'000'000, n)) {
                error = "--sim-latency-us takes microseconds from 0 to 10000000, not '" + v + "'";
                return false;
            }
            o.simLatencyUs = uint32_t(n);
        } else if (a == "--port-mode") {
            if (v != "1" && v != "2") {
                error = "--port-mode takes 1 or 2, not '" + v + "'";
                return false;
            }
            o.portMode = v == "1" ? 1 : 2;
        } else if (a == "--results") {
            if (v.empty()) {
                error = "--results needs a file, a postgresql:// URL or 'none'";
                return false;
            }
            // "none" becomes the empty string. resultsGiven marks that the command line made the
            // choice, whether a file, a URL or none.
            o.results = v == "none" ? std::string() : v;
            o.resultsGiven = true;
        } else if (a == "--serials" || a == "--events") {
            if (v.empty()) {
                error = a + " needs a file";
                return false;
            }
            (a == "--serials" ? o.serialsFile : o.eventsFile) = v;
        } else {
            // The remaining names are --work-order, --bom and --weekly-code, each refused when
            // empty.
            if (v.empty()) {
                error = a + " needs a non-empty value";
                return false;
            }
            (a == "--work-order" ? o.workOrder : a == "--bom" ? o.bom : o.weeklyCode) = v;
        }
    }
    // Exactly one source of drives is allowed. Giving neither makes both sides false, giving both
    // makes both true, and either way the line is refused.
    if ((o.simDrives > 0) == o.real) {
        error = "give one of --sim N or --real";
        return false;
    }
    // seen is tested instead of the values because --sim-latency-us 0 leaves simLatencyUs at its
    // default of 0.
    if (o.real && (seen.count("--sim-profile") != 0 || seen.count("--sim-latency-us") != 0 || o.simSwap)) {
        error = "--sim-profile, --sim-latency-us and --sim-swap go with --sim only";
        return false;
    }
    // This runs only with --sim. For example, --sim 2 with --sim-profile 3=rom-a finds port 3
    // filled and fails.
    for (int port = o.simDrives + 1; o.simDrives > 0 && port <= kRunMaxSimDrives; ++port) {
        if (!o.simProfile.ports[size_t(port - 1)].empty()) {
            error = "--sim-profile names port " + std::to_string(port) + ", but --sim " + std::to_string(o.simDrives) +
                    " simulates ports 1 to " + std::to_string(o.simDrives) + " only";
            return false;
        }
    }
    // Each of the three was refused when empty, so an empty one here was not given. For example,
    // --work-order W --bom B without --weekly-code fails.
    if (o.orderGiven() && (o.workOrder.empty() || o.bom.empty() || o.weeklyCode.empty())) {
        error = "give all three of --work-order, --bom and --weekly-code";
        return false;
    }
    // With --json the report goes to standard output, where events would mix with it.
    if (o.json && o.eventsFile == "-") {
        error = "--json and --events - both write to standard output: give --events a file";
        return false;
    }
    // This is set after the checks, and giving --start beside --once is accepted.
    if (o.once) o.start = true;
    return true;
}

}  // namespace nalor::cli
