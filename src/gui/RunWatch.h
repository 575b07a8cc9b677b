#pragma once
// Which ports a Start set running, and whether all of them have ended: the window closes by
// itself after one run when asked to (nalor --once).
#include <array>
#include <cstdint>

#include "llf/PortSlot.h"
#include "station/StationSession.h"

namespace nalor::gui {

class RunWatch {
public:
    // Start pressed: the ports with a drive now are waited for.
    void started(const StationSnapshot& now);
    // Every waited-for port has ended a worker since Start (or lost its drive) and none runs.
    bool finished(const StationSnapshot& now) const;
    bool watching() const { return watching_; }

private:
    bool watching_ = false;
    std::array<bool, kPortCount> waited_{};
    std::array<uint32_t, kPortCount> endedAtStart_{};
};

}  // namespace nalor::gui
