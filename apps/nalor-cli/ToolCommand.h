#pragma once
// nalor-cli tool ACTION: the engineering tools on one drive. The tool command sets up the drive
// (--sim/--state/--device), the station folder, the configuration and the output; each action
// registers itself with the options of its own that it takes from extraArgs.
#include <string>
#include <vector>

#include "tools/ToolContext.h"

namespace nalor::cli {

struct ToolRun {
    ToolEnvironment& env;
    ToolPageState& page;
    std::string outPath;  // --out, empty when not given
    bool yes = false;     // --yes: questions are answered Yes
};

// Returns the exit status: 0 succeeded, 1 the action reported a failure, 2 a usage error
// (use UsageError("tool", ...)). extraArgs are the arguments the tool command did not take.
using ToolActionMain = int (*)(ToolRun& run, const std::vector<std::string>& extraArgs);

struct ToolActionInfo {
    const char* name;
    const char* summary;  // one line for the tool command's --help
    const char* options;  // help lines of the action's own options, or ""
    ToolActionMain run;
};

std::vector<ToolActionInfo>& ToolActions();

struct RegisterToolAction {
    RegisterToolAction(const char* name, const char* summary, const char* options, ToolActionMain run) {
        ToolActions().push_back({name, summary, options, run});
    }
};

}  // namespace nalor::cli
