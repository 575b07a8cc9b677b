#pragma once
// Flash Info (action 1): the flash IDs of every position, the presence grid and the ONFI page.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "llf/PortSlot.h"
#include "tools/ToolContext.h"

namespace nalor {

// Runs on the prepared working slot. False when a step failed (the action ends silently).
bool FlashInfo(ToolEnvironment& env, PortSlot& slot);

// The grid lines: four BE columns and eight CE rows from the presence map (index BE * 16 +
// channel * 8 + CE).
std::vector<std::string> FlashGridLines(const std::array<uint8_t, 64>& presence);

}  // namespace nalor
