/*
 * At Start, records which ports held a drive and how many workers each had ended by then. finished
 * checks a later snapshot against those counts.
 */
#include "gui/RunWatch.h"

namespace nalor::gui {

void RunWatch::started(const StationSnapshot& now) {
    for (size_t i = 0; i < waited_.size(); ++i) {
        // A port already waited for keeps its mark until it ends.
        if (!waited_[i] && now.present[i]) {
            waited_[i] = true;
            endedAtStart_[i] = now.results[i].endedWorkers;
        }
    }
    watching_ = true;
}

bool RunWatch::finished(const StationSnapshot& now) const {
    if (!watching_) return false;
    bool any = false;
    for (size_t i = 0; i < waited_.size(); ++i) {
        if (!waited_[i]) continue;
        any = true;
        if (now.running[i]) return false;
        // A port has ended once its ended-worker count rises past its Start value, e.g. 3 at Start
        // and 4 now. A port that lost its drive counts as done without that.
        const bool ended = now.results[i].endedWorkers > endedAtStart_[i];
        if (!ended && now.present[i]) return false;
    }
    return any && !now.anyInTest;
}

}  // namespace nalor::gui
