/*
 * Maps the page's action codes to the tool routines and wraps each run in the same sequence. The
 * message lines are cleared, the port is checked, and a copy of that port's slot is prepared. The
 * full SSD report may then be printed, the action runs, and the drive is closed. RunOdbtFunction
 * turns the function box's index into an ODBT action code and confirms the erases before handing
 * it to RunToolAction.
 */
#include "tools/BasicInfoTools.h"

#include "tools/FlashInfo.h"
#include "tools/OdbtTools.h"
#include "tools/SsdInfoReport.h"
#include "tools/ToolPreparation.h"
#include "tools/ToolText.h"

namespace nalor {
namespace {

bool RunAction(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, int action) {
    switch (action) {
    case kActionFlashInfo: return FlashInfo(env, slot);
    case kActionSsdInfo: return SsdInfoReport(env, page, slot, ReportMode::Full);
    // The defect and read/write tests print the short report first. Its result is ignored, and
    // only the test's result is returned.
    case kActionGetDefect:
        SsdInfoReport(env, page, slot, ReportMode::Short);
        return GetDefect(env, page, slot);
    case kActionRwTest:
        SsdInfoReport(env, page, slot, ReportMode::Short);
        return ReadWriteTest(env, page, slot);
    case kActionCreateOdbt: return CreateOdbtFiles(env, page, slot);
    case kActionSaveOdbt: return SaveFlashOdbt(env, page, slot);
    case kActionBuildOdbt: return BuildFlashOdbt(env, page, slot);
    case kActionCompareOdbt: return CompareFlashOdbt(env, page, slot);
    case kActionEraseAll: return EraseFlash(env, page, slot, false);
    case kActionEraseOdbt: return EraseFlash(env, page, slot, true);
    default: return false;
    }
}

bool KnownAction(int action) {
    // Codes 5 to 9 and anything outside 1 to 15 are refused before any port check.
    return (action >= kActionFlashInfo && action <= kActionRwTest) ||
           (action >= kActionCreateOdbt && action <= kActionEraseOdbt);
}

}  // namespace

const std::vector<std::string>& OdbtFunctionNames() {
    static const std::vector<std::string> names = {
        "== Select one function then 'Run' ==", " 1. Create ODBT files from Flash", " 2. Save Flash ODBT to Files",
        " 3. Build Flash ODBT from files",      " 4. Compare Flash ODBT with files", " 5. Erase All (include ODBT)",
        " 6. Erase ODBT Only",
    };
    return names;
}

void ListAttachedPorts(ToolEnvironment& env) {
    bool any = false;
    for (int port = 0; port < kPortCount; ++port) {
        if (!env.drives.portPresent(port)) continue;
        env.lines.add(ToolFormat("Port %d is attached.\r\n", port + 1));
        any = true;
    }
    if (!any) env.lines.add("No SSD is attached.\r\n");
}

bool RunToolAction(ToolEnvironment& env, ToolPageState& page, int action) {
    env.lines.clear();
    if (!KnownAction(action)) return false;
    const int port = CheckToolPort(env);
    if (port < 0) return false;
    env.lines.add(ToolFormat("=== Port %d is attached === \n", port + 1));

    PortSlot slot = env.drives.slot(port);
    const ToolPreparationResult prepared = PrepareTool(env, slot, port);
    // A drive that could not be opened returns without the closing step. One that opened but is
    // not ready still gets closed, and the result is false.
    if (!prepared.opened()) return false;
    bool ok = false;
    if (prepared.ready()) {
        // Codes above 9, the ODBT ones, get the full report before the action. Only the action's
        // own result decides the return.
        if (action > 9) SsdInfoReport(env, page, slot, ReportMode::Full);
        ok = RunAction(env, page, slot, action);
    }
    CloseToolDrive(env.drives.transport(), slot, true);
    return ok;
}

bool RunOdbtFunction(ToolEnvironment& env, ToolPageState& page, int functionIndex) {
    // Indexed by the function box entry. Slot 0 belongs to the hint entry and is never dispatched.
    static constexpr int kCodes[] = {0, kActionCreateOdbt, kActionSaveOdbt, kActionBuildOdbt,
                                     kActionCompareOdbt, kActionEraseAll, kActionEraseOdbt};
    if (functionIndex <= 0 || functionIndex >= int(std::size(kCodes))) {
        env.ui.messageBox("Select one of following functions from menu.\r\nThen press 'Run'.", "ODBT Tool",
                          MessageIcon::Information);
        return false;
    }
    if (functionIndex >= 5) {
        const MessageAnswer answer =
            env.ui.messageBox(ToolFormat("Erase Type = Erase %s\n Are you sure ?", functionIndex == 5 ? "ALL" : "ODBT Only"),
                              "Erase Flash", MessageIcon::Question, MessageButtons::YesNo);
        // Only an explicit No cancels; any other answer goes on to the erase.
        if (answer == MessageAnswer::No) return false;
    }
    return RunToolAction(env, page, kCodes[functionIndex]);
}

}  // namespace nalor
