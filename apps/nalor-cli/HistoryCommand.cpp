// nalor-cli history: the drives on record in a results database, and yield per port, day,
// result code or station.
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "HistoryFormat.h"
#include "HistoryOptions.h"
#include "records/ResultsQuery.h"

namespace nalor::cli {
namespace {

// The command name is chosen from the first argument, so messages and the version say "history
// yield" for that form. A database that cannot be opened exits with kExitUsage, matching "no
// database at the place given" in the help, while a failed query exits with kExitFail. Help and
// version are handled only after parsing, so an option error seen before --help is still reported.
// The yield path and the list path each print their own formatter's text and return.
int RunHistory(const std::vector<std::string>& args) {
    HistoryOptions o;
    std::string error;
    const char* name = !args.empty() && args[0] == "yield" ? "history yield" : "history";
    if (!ParseHistoryOptions(args, o, error)) return UsageError(name, error);
    if (o.help) {
        std::fputs(o.yield ? HistoryYieldHelpText() : HistoryHelpText(), stdout);
        return kExitOk;
    }
    if (o.version) return PrintVersion(name);
    std::unique_ptr<SqlConnection> db = OpenResultsReader(o.results, error);
    if (!db) {
        std::fprintf(stderr, "nalor-cli %s: %s\n", name, error.c_str());
        return kExitUsage;
    }
    if (o.yield) {
        std::vector<YieldGroup> groups;
        if (!YieldResults(*db, o.filter, o.by, groups, error)) {
            std::fprintf(stderr, "nalor-cli %s: cannot read '%s': %s\n", name, o.results.c_str(), error.c_str());
            return kExitFail;
        }
        std::fputs(FormatYield(groups, o.by, o.format).c_str(), stdout);
        return kExitOk;
    }
    SqlRows rows;
    if (!ListResults(*db, o.filter, o.limit, rows, error)) {
        std::fprintf(stderr, "nalor-cli %s: cannot read '%s': %s\n", name, o.results.c_str(), error.c_str());
        return kExitFail;
    }
    std::fputs(FormatHistory(rows, o.format).c_str(), stdout);
    return kExitOk;
}

RegisterCommand reg{"history", "the drives on record in the results database, and yield by port, day or code",
                    &RunHistory};

}  // namespace
}  // namespace nalor::cli
