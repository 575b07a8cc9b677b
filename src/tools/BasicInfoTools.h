#pragma once
// The "Basic Info" page's operations: the port list, the dispatcher that runs every button and
// "Run" function, and the context menu's saves.
#include <string>
#include <vector>

#include "tools/ToolContext.h"

namespace nalor {

enum ToolAction : int {
    kActionFlashInfo = 1,
    kActionSsdInfo = 2,
    kActionGetDefect = 3,
    kActionRwTest = 4,
    kActionCreateOdbt = 10,
    kActionSaveOdbt = 11,
    kActionBuildOdbt = 12,
    kActionCompareOdbt = 13,
    kActionEraseAll = 14,
    kActionEraseOdbt = 15,
};

// The function box's entries, in order (entry 0 is the "select one" hint).
const std::vector<std::string>& OdbtFunctionNames();

// The page opening: "Port %d is attached.\r\n" per present port, or "No SSD is attached.\r\n".
void ListAttachedPorts(ToolEnvironment& env);

// Runs one action code through the dispatcher (port checks, preparation on a copy of the slot,
// the report, the action, the closing step). True when the action succeeded.
bool RunToolAction(ToolEnvironment& env, ToolPageState& page, int action);

// "Run" with the function box's entry: 0 shows the hint, 5 and 6 ask the erase question first.
bool RunOdbtFunction(ToolEnvironment& env, ToolPageState& page, int functionIndex);

// The context menu's saves. The file name comes from env.saves.
bool SaveMessageLines(ToolEnvironment& env, const std::vector<std::string>& lines, const std::string& title);
bool SaveSBlock(ToolEnvironment& env, ToolPageState& page);
bool SaveCodeGroup(ToolEnvironment& env, ToolPageState& page);
bool SaveParamGroup(ToolEnvironment& env, ToolPageState& page);

}  // namespace nalor
