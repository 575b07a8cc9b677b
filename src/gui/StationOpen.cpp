#include "gui/StationOpen.h"

#include "gui/OrderPrompt.h"

namespace nalor::gui {

std::string OpenStation(StationSession& session, SessionOptions options, QWidget* promptParent) {
    std::string failed = session.open(options);
    if (failed.empty() || options.orderGiven) return failed;
    // The settings were read: a station in production-information mode waits for the order.
    if (session.startup().settings.uiMode == 0) return failed;
    options.order = AskProductionInfo(promptParent);
    options.orderGiven = true;
    return session.open(options);
}

}  // namespace nalor::gui
