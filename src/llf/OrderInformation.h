#pragma once
// The order information block at the top of every run log.
#include <string>

#include "config/ProductionInfo.h"

namespace nalor {

// Appends the block with the session's Work Order, BOM and Weekly Code.
void AppendOrderInformation(std::string& log, const ProductionInfo& info);

}  // namespace nalor
