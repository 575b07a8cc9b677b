/*
 * Gives each event kind its lowercase name for text output; a value outside the enumeration falls
 * through to "?".
 */
#include "station/StationEvents.h"

namespace nalor {

const char* StationEventName(StationEventKind kind) {
    switch (kind) {
        case StationEventKind::Attached: return "attached";
        case StationEventKind::Started: return "started";
        case StationEventKind::Stage: return "stage";
        case StationEventKind::Passed: return "passed";
        case StationEventKind::Failed: return "failed";
        case StationEventKind::Stopped: return "stopped";
        case StationEventKind::Removed: return "removed";
    }
    return "?";
}

}  // namespace nalor
