// nalor-cli tool: Flash Info, SSD Info and the S block, code group and parameter group saves.
#include <string>
#include <vector>

#include "CliCommand.h"
#include "ToolCommand.h"
#include "tools/BasicInfoTools.h"

namespace nalor::cli {
namespace {

// True when the action got no arguments beyond the shared options. Otherwise the first leftover
// argument is reported as a usage error.
bool NoOwnOptions(const std::vector<std::string>& extraArgs) {
    if (extraArgs.empty()) return true;
    UsageError("tool", "unknown argument '" + extraArgs.front() + "'");
    return false;
}

// Action is a compile-time action code, so each registration below gets its own function with the
// signature RegisterToolAction takes. A failed tool maps to kExitFail.
template <int Action>
int RunAction(ToolRun& run, const std::vector<std::string>& extraArgs) {
    if (!NoOwnOptions(extraArgs)) return kExitUsage;
    return RunToolAction(run.env, run.page, Action) ? kExitOk : kExitFail;
}

// Save is bound at compile time. --out is checked here, before the save runs, because without it
// OutSaves offers no path.
template <bool (*Save)(ToolEnvironment&, ToolPageState&)>
int RunSave(ToolRun& run, const std::vector<std::string>& extraArgs) {
    if (!NoOwnOptions(extraArgs)) return kExitUsage;
    if (run.outPath.empty()) return UsageError("tool", "a save needs --out FILE");
    return Save(run.env, run.page) ? kExitOk : kExitFail;
}

// None of these five actions takes options of its own, so NoOwnOptions refuses any extra argument.
const RegisterToolAction kFlashInfo("flash-info", "the flash IDs of every position, the presence grid and ONFI page",
                                    "", RunAction<kActionFlashInfo>);
const RegisterToolAction kSsdInfo("ssd-info", "the S block, capacity, part files, self-test result and every ODBT",
                                  "", RunAction<kActionSsdInfo>);
const RegisterToolAction kSaveSBlock("save-sblock", "save the S block (1024 bytes) to --out", "",
                                     RunSave<SaveSBlock>);
const RegisterToolAction kSaveCode("save-code-group", "save the code group to --out", "", RunSave<SaveCodeGroup>);
const RegisterToolAction kSaveParam("save-param-group", "save the parameter group to --out", "",
                                    RunSave<SaveParamGroup>);

}  // namespace
}  // namespace nalor::cli
