#include "transport/Progress.h"

#include <cstdio>

#include "station/PortDisplay.h"

namespace nalor {

void ShowProgress(Transport& transport, PortSlot& slot, int percent) {
    slot.progressPercent = percent;
    if (slot.progressBar == nullptr) return;
    const uint32_t elapsedMs = transport.clock.tickMs() - slot.startTick;
    char text[64];
    std::snprintf(text, sizeof text, "%02.1f Sec, %d%%", double(elapsedMs) / 1000.0, percent);
    slot.progressBar->set(percent, text);
}

}  // namespace nalor
