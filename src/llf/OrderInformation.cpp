/*
 * Appends an order block to a run log: work order, BOM and weekly code, each on a CR LF-led line
 * between two rule lines.
 */
#include "llf/OrderInformation.h"

namespace nalor {

void AppendOrderInformation(std::string& log, const ProductionInfo& info) {
    static constexpr const char* kRule = "\r\n ==============================================================";
    log += kRule;
    log += "\r\n[ORDER INFORMATION]";
    log += "\r\nWork Order: " + info.workOrder;
    log += "\r\nBOM  : " + info.bom;
    log += "\r\nWeekly Code: " + info.weeklyCode;
    log += kRule;
}

}  // namespace nalor
