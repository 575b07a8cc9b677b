// nalor-cli tool: the ODBT tools, Get Defect and R/W Test. Each runs through the tools'
// dispatcher; the erases go through the function box so that the erase question is asked.
#include <string>
#include <vector>

#include "CliCommand.h"
#include "ToolCommand.h"
#include "tools/BasicInfoTools.h"

namespace nalor::cli {
namespace {

// Maps the tools' success flag to the exit statuses the tool command uses: 0 when the tool
// succeeded, 1 when it reported a failure.
int Finish(bool succeeded) { return succeeded ? kExitOk : kExitFail; }

// None of these actions takes options of its own, so any leftover argument is a usage error; only
// the first leftover argument is named in the message.
bool NoOwnOptions(const std::vector<std::string>& extraArgs) {
    if (extraArgs.empty()) return true;
    UsageError("tool", "unknown argument " + extraArgs.front());
    return false;
}

// Each action constant gets its own instantiation, which gives each registration a plain function
// that fits ToolActionMain; RunFunction does the same for function-box entry numbers.
template <int Action>
int RunAction(ToolRun& run, const std::vector<std::string>& extraArgs) {
    if (!NoOwnOptions(extraArgs)) return kExitUsage;
    return Finish(RunToolAction(run.env, run.page, Action));
}

template <int Entry>
int RunFunction(ToolRun& run, const std::vector<std::string>& extraArgs) {
    if (!NoOwnOptions(extraArgs)) return kExitUsage;
    return Finish(RunOdbtFunction(run.env, run.page, Entry));
}

// Each constructor runs during static initialisation and appends to ToolActions(), so within this
// file the actions are listed in the order they are defined here.
const RegisterToolAction kGetDefect("get-defect", "test-scan every chip for defects into the ODBT files",
                                    "", RunAction<kActionGetDefect>);
const RegisterToolAction kRwTest("rw-test", "erase/write/read test of the first block of each die (asks; --yes)", "",
                                 RunAction<kActionRwTest>);
const RegisterToolAction kCreate("odbt-create", "create ODBT files from the flash's defect marks", "",
                                 RunAction<kActionCreateOdbt>);
const RegisterToolAction kSave("odbt-save", "save each chip's ODBT to the ODBT files", "",
                               RunAction<kActionSaveOdbt>);
const RegisterToolAction kBuild("odbt-build", "write the ODBT files to the last block of each chip", "",
                                RunAction<kActionBuildOdbt>);
const RegisterToolAction kCompare("odbt-compare", "compare each chip's ODBT with the ODBT files", "",
                                  RunAction<kActionCompareOdbt>);
// erase-all and erase-odbt are the only registrations here that go through RunFunction rather than
// RunAction.
const RegisterToolAction kEraseAll("erase-all", "erase every block, ODBT included (asks; --yes)", "",
                                   RunFunction<5>);
const RegisterToolAction kEraseOdbt("erase-odbt", "erase the ODBT blocks only (asks; --yes)", "", RunFunction<6>);

}  // namespace
}  // namespace nalor::cli
