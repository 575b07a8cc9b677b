#pragma once
// The ODBT tools, the defect scan and the read/write test. Each runs inside the dispatcher on the
// working slot, after the SSD information report filled page.geometry (with the ODBT block
// table). True on success.
#include "llf/PortSlot.h"
#include "tools/ToolContext.h"

namespace nalor {

bool CreateOdbtFiles(ToolEnvironment& env, ToolPageState& page, PortSlot& slot);   // action 10
bool GetDefect(ToolEnvironment& env, ToolPageState& page, PortSlot& slot);         // action 3
bool ReadWriteTest(ToolEnvironment& env, ToolPageState& page, PortSlot& slot);     // action 4
bool SaveFlashOdbt(ToolEnvironment& env, ToolPageState& page, PortSlot& slot);     // action 11
bool BuildFlashOdbt(ToolEnvironment& env, ToolPageState& page, PortSlot& slot);    // action 12
bool CompareFlashOdbt(ToolEnvironment& env, ToolPageState& page, PortSlot& slot);  // action 13
bool EraseFlash(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, bool odbtOnly);  // 14, 15

}  // namespace nalor
