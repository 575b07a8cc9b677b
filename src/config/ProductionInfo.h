#pragma once
// The production session's order data: entered once at start-up, shared by every port.
#include <string>

namespace nalor {

inline constexpr size_t kOrderTextMax = 20;

struct ProductionInfo {
    std::string workOrder;   // at most 20 characters
    std::string bom;         // at most 20 characters
    std::string weeklyCode;  // at most 20 characters
    std::string pcId;        // "%Y%m%d_%H" of the station's start
};

}  // namespace nalor
