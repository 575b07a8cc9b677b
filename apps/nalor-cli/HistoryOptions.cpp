/*
 * Parses the arguments of nalor-cli history and history yield into HistoryOptions and its
 * ResultsFilter, and supplies the help texts. ParseHistoryOptions walks the arguments once: a
 * leading "yield" switches to yield mode, and every later argument must be a known option, given
 * at most once and followed by a value that is checked for its kind. --help, -h and --version end
 * the walk at once. Dates and times go through ParseLocalTime, which uses mktime to turn a local
 * calendar time into epoch milliseconds. A final check makes sure --until comes after --since.
 */
#include "HistoryOptions.h"

#include <cstdio>
#include <ctime>
#include <set>

namespace nalor::cli {
namespace {

// Accepts decimal, or hex after a 0x or 0X prefix, with no sign. The limit of 12 characters keeps
// the result within 48 bits, so it cannot overflow int64 before the max test. "0x35" gives 53,
// while "0x" alone is read as decimal and fails at the 'x'.
bool ParseInteger(const std::string& text, int64_t max, int64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    value = 0;
    for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * (hex ? 16 : 10) + digit;
    }
    return value <= max;
}

}  // namespace

// Accepts YYYY-MM-DD, optionally followed by 'T' or a space and then HH:MM or HH:MM:SS. The %n
// count must be 10, so "2026-1-5" is refused because its date part uses only 8 characters.
bool ParseLocalTime(const std::string& text, bool endOfDay, int64_t& epochMs) {
    std::tm t{};
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &used) != 3 || used != 10)
        return false;
    const bool dateOnly = text.size() == 10;
    if (!dateOnly) {
        if (text[10] != 'T' && text[10] != ' ') return false;
        int rest = 0;
        const std::string clock = text.substr(11);
        // rest is how much of the clock text HH:MM took; anything left must be exactly ":SS", and
        // any other trailing text is refused.
        if (std::sscanf(clock.c_str(), "%2d:%2d%n", &t.tm_hour, &t.tm_min, &rest) != 2) return false;
        if (rest != int(clock.size())) {
            int more = 0;
            if (std::sscanf(clock.c_str() + rest, ":%2d%n", &t.tm_sec, &more) != 1 || rest + more != int(clock.size()))
                return false;
        }
    }
    if (t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 59 || t.tm_year < 1970)
        return false;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // For a date alone passed as --until, the time moves to the next midnight; because --until is
    // exclusive, that includes the whole day. For example, --until 2026-12-13 becomes 2026-12-14
    // 00:00 local time.
    if (dateOnly && endOfDay) t.tm_mday += 1;
    // A value of -1 lets mktime decide from the local zone whether daylight saving applies.
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    if (seconds == std::time_t(-1)) return false;
    epochMs = int64_t(seconds) * 1000;
    return true;
}

const char* HistoryHelpText() {
    return "Usage: nalor-cli history [--results FILE|URL] [--since T] [--until T] [--port N]\n"
           "                         [--serial S] [--verdict pass|fail|error] [--code C]\n"
           "                         [--station ID] [--limit N] [--format table|csv|json]\n"
           "       nalor-cli history yield [--by port|day|code|station] [the same filters]\n"
           "Lists the drives on record in a results database, oldest first: when each run\n"
           "ended, the station, port, serial, outcome, verdict, result code and text, error\n"
           "location and run time (csv and json carry every listed column).\n\n"
           "  --results FILE|URL  the SQLite file (default: results.sqlite in the current\n"
           "                      directory; nalor-cli run keeps it in the station folder) or\n"
           "                      a line's PostgreSQL server, postgresql://user@host/db\n"
           "  --since T           runs that ended at or after T: 2026-12-13, 2026-12-13T08:00\n"
           "                      or '2026-12-13 08:00:00', local time\n"
           "  --until T           runs that ended before T; a date alone includes that day\n"
           "  --port N            station port 1 to 16\n"
           "  --serial S          one drive's serial number\n"
           "  --verdict V         pass, fail (the drive is bad) or error (the station, the\n"
           "                      link or the operator)\n"
           "  --code C            the result code, decimal or 0x hex (0 is a pass)\n"
           "  --station ID        the station's id (STATION_ID, or its host name)\n"
           "  --limit N           at most N drives\n"
           "  --format F          table (default), csv or json\n"
           "  --help              this text ('history yield --help' for the yield)\n\n"
           "Exit status: 0 done, 1 the database could not be read, 2 bad arguments or no\n"
           "database at the place given.\n";
}

const char* HistoryYieldHelpText() {
    return "Usage: nalor-cli history yield [--by port|day|code|station] [--results FILE|URL]\n"
           "                               [--since T] [--until T] [--port N] [--serial S]\n"
           "                               [--verdict V] [--code C] [--station ID]\n"
           "                               [--format table|csv|json]\n"
           "Counts the drives on record per group, with the yield of the runs that count\n"
           "in it as the station counts them: Yield = Pass * 100 / (Pass + Fail). Drives\n"
           "that were stopped, could not be opened or were not formatted are in Drives but\n"
           "neither Pass nor Fail.\n\n"
           "  --by G    port (default), day (local date the run ended), code (result code)\n"
           "            or station\n"
           "  the filters and --results, --format as for 'nalor-cli history'\n\n"
           "Outliers: a group is marked \"outlier\" (a bad port, cable or hub shows up so)\n"
           "when it has at least 10 counted runs and its failure rate is at least twice that\n"
           "of all the other groups together and at least 10 percentage points above it.\n\n"
           "Exit status: 0 done, 1 the database could not be read, 2 bad arguments or no\n"
           "database at the place given.\n";
}

// Returns false with error set at the first problem; on success, the options that were left out
// keep their HistoryOptions defaults.
bool ParseHistoryOptions(const std::vector<std::string>& args, HistoryOptions& o, std::string& error) {
    size_t i = 0;
    if (!args.empty() && args[0] == "yield") {
        o.yield = true;
        i = 1;
    }
    std::set<std::string> seen;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The return happens before any later argument is checked, so 'history --help --bogus'
        // still shows the help.
        if (a == "--help" || a == "-h") {
            o.help = true;
            return true;
        }
        if (a == "--version") {
            o.version = true;
            return true;
        }
        static const std::set<std::string> valued = {"--results", "--since", "--until", "--port", "--serial",
                                                     "--verdict", "--code", "--station", "--format", "--by", "--limit"};
        if (valued.count(a) == 0) {
            error = "unexpected argument '" + a + "'";
            return false;
        }
        // The mode is fixed by the first argument, so 'history --by day' and 'history yield
        // --limit 5' are both refused.
        if (a == "--by" && !o.yield) {
            error = "--by goes with 'history yield'";
            return false;
        }
        if (a == "--limit" && o.yield) {
            error = "--limit goes with the list, not with 'history yield'";
            return false;
        }
        // The duplicate test comes before the value is taken, so a repeated option is reported
        // even when its value is missing.
        if (!seen.insert(a).second) {
            error = a + " given twice";
            return false;
        }
        // An empty value still passes this check; the per-option checks below decide whether it is
        // acceptable.
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        int64_t n = 0;
        ResultsFilter& f = o.filter;
        if (a == "--results") {
            if (v.empty()) {
                error = "--results needs a file or a postgresql:// URL";
                return false;
            }
            o.results = v;
        } else if (a == "--since" || a == "--until") {
            if (!ParseLocalTime(v, a == "--until", n)) {
                error = a + " takes a local date or time such as 2026-12-13 or 2026-12-13T08:00, not '" + v + "'";
                return false;
            }
            (a == "--since" ? f.sinceMs : f.untilMs) = n;
        } else if (a == "--port") {
            // The port must be decimal 1 to 16: "0" is refused through n == 0, and a lowercase 0x
            // prefix is refused even though ParseInteger would take it.
            if (!ParseInteger(v, 16, n) || n == 0 || v.rfind("0x", 0) == 0) {
                error = "--port takes a station port from 1 to 16, not '" + v + "'";
                return false;
            }
            f.port = int(n);
        } else if (a == "--code") {
            // 0 is accepted here because it is the pass code, and hex values up to 0x7FFFFFFF are
            // allowed.
            if (!ParseInteger(v, 0x7FFFFFFF, n)) {
                error = "--code takes a result code, decimal or 0x hex (e.g. 0x35), not '" + v + "'";
                return false;
            }
            f.code = n;
        } else if (a == "--verdict") {
            if (v != "pass" && v != "fail" && v != "error") {
                error = "--verdict takes pass, fail or error, not '" + v + "'";
                return false;
            }
            f.verdict = v;
        } else if (a == "--serial" || a == "--station") {
            if (v.empty()) {
                error = a + " needs a non-empty value";
                return false;
            }
            (a == "--serial" ? f.serial : f.station) = v;
        } else if (a == "--format") {
            if (v != "table" && v != "csv" && v != "json") {
                error = "--format takes table, csv or json, not '" + v + "'";
                return false;
            }
            o.format = v == "table" ? HistoryFormat::Table : v == "csv" ? HistoryFormat::Csv : HistoryFormat::Json;
        } else if (a == "--by") {
            if (v != "port" && v != "day" && v != "code" && v != "station") {
                error = "--by takes port, day, code or station, not '" + v + "'";
                return false;
            }
            o.by = v == "port" ? YieldBy::Port : v == "day" ? YieldBy::Day : v == "code" ? YieldBy::Code : YieldBy::Station;
        } else {
            // The limit must be decimal, from 1 up to one billion.
            if (!ParseInteger(v, 1'000'000'000, n) || n == 0 || v.rfind("0x", 0) == 0) {
                error = "--limit takes a number of drives from 1, not '" + v + "'";
                return false;
            }
            o.limit = n;
        }
    }
    // The check applies only when both are given, and equal values are refused. '--since
    // 2026-12-13 --until 2026-12-13' passes, because a date alone in --until becomes the next
    // midnight.
    if (o.filter.sinceMs && o.filter.untilMs && *o.filter.untilMs <= *o.filter.sinceMs) {
        error = "--until must come after --since";
        return false;
    }
    return true;
}

}  // namespace nalor::cli
