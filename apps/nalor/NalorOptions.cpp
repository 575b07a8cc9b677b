/*
 * Turns nalor's command-line words into NalorOptions and supplies the help text. ParseNalorOptions
 * walks the words once, takes a value from the next word where an option needs one, and checks
 * numbers with Number. It stops at the first bad word and leaves a one-line reason in error. A
 * last check rejects simulation-only options given without --sim. Fields of o that no word sets
 * keep the values they had before the call.
 */
#include "NalorOptions.h"

#include <charconv>

namespace nalor::app {
namespace {

// from_chars reads plain decimal only, so "16" with max 16 passes, while "0x10", "-1" and " 5"
// fail. The whole text must be used, and empty text is refused.
bool Number(const std::string& text, uint64_t max, uint64_t& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && !text.empty() && out <= max;
}

}  // namespace

bool ParseNalorOptions(const std::vector<std::string>& args, NalorOptions& o, std::string& error) {
    bool profileAll = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advancing i here makes the outer loop skip the value. Any next word is taken as the
        // value, even one that starts with '-'.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        uint64_t n = 0;
        // Help does not stop the loop, so a later bad word still fails the parse.
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--station") {
            if (!value(o.station)) return false;
        } else if (a == "--sim") {
            if (!value(v)) return false;
            if (!Number(v, apps::kRunMaxSimDrives, n)) {
                error = "--sim takes a number of drives from 0 to 16, not '" + v + "'";
                return false;
            }
            o.simDrives = int(n);
        } else if (a == "--sim-profile") {
            if (!value(v)) return false;
            const size_t eq = v.find('=');
            uint64_t port = 0;
            // "3=rom-b" sets ports[2]. Text whose part before '=' is not a port from 1 to
            // kRunMaxSimDrives, such as "rom-a,latency-us=2000", becomes the all-ports profile,
            // which may be given once. Repeats of one port are allowed, and the last one wins.
            if (eq != std::string::npos && Number(v.substr(0, eq), apps::kRunMaxSimDrives, port) && port >= 1) {
                o.simProfile.ports[size_t(port - 1)] = v.substr(eq + 1);
            } else if (profileAll) {
                error = "--sim-profile P is given twice";
                return false;
            } else {
                o.simProfile.all = v;
                profileAll = true;
            }
        } else if (a == "--sim-latency-us") {
            if (!value(v)) return false;
            if (!Number(v, 1000000, n)) {
                error = "--sim-latency-us takes microseconds from 0 to 1000000, not '" + v + "'";
                return false;
            }
            o.simLatencyUs = uint32_t(n);
        } else if (a == "--start") {
            o.start = true;
        } else if (a == "--once") {
            o.once = true;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return false;
        } else if (a == "--results") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "--results needs a file, a postgresql:// URL or 'none'";
                return false;
            }
            // "none" is stored as the empty string, and resultsGiven stops the settings file from
            // choosing a place.
            o.results = v == "none" ? std::string() : v;
            o.resultsGiven = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    // simulated() means simDrives >= 0, so --sim 0 also allows these options.
    if (!o.simulated() && (profileAll || o.simLatencyUs != 0)) {
        error = "--sim-profile and --sim-latency-us need --sim N";
        return false;
    }
    return true;
}

const char* NalorHelpText() {
    return "Usage: nalor [--station DIR] [--sim N [--sim-profile [PORT=]P] [--sim-latency-us N]]\n"
           "             [--start] [--once] [--screenshot FILE] [--results FILE|URL|none]\n"
           "             [--trace] [--version]\n"
           "The production station's window.\n"
           "  --station DIR        the station folder (AP_Setting.ini, logs); default the current folder\n"
           "  --sim N              N simulated drives on station ports 1..N (0 to 16), with a Simulation\n"
           "                       menu that plugs and pulls drives; without it the computer's own drives\n"
           "  --sim-profile P      the simulated drives' profile (see sim/SimProfile.h); PORT=P for one port\n"
           "  --sim-latency-us N   every simulated transfer takes at least N microseconds\n"
           "  --start              press Start once the drives are attached\n"
           "  --once               close the window when the ports of the first Start have ended\n"
           "  --screenshot FILE    save a picture of the window after each run and at exit\n"
           "  --results FILE|URL   where every ended drive is recorded: a SQLite file, a\n"
           "                       postgresql:// URL, or 'none'; default RESULTS of AP_Setting.ini,\n"
           "                       else results.sqlite in the station folder\n"
           "  --trace              diagnostics on standard error\n"
           "  --version            the program's version\n"
           "The space bar presses Start. The results and the yield are printed when the window closes.\n";
}

}  // namespace nalor::app
