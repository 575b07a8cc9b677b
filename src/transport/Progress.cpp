/*
 * Records a port's progress percent and, when the port has a bar, shows it with the seconds
 * elapsed.
 */
#include "transport/Progress.h"

#include <cstdio>

namespace nalor {

void ShowProgress(Transport& transport, DriveLink& link, int percent) {
    link.progressPercent = percent;
    if (link.progressBar == nullptr) return;
    const uint32_t elapsedMs = transport.clock.tickMs() - link.startTick;
    char text[64];
    // For example, 2500 ms at 40 percent gives "2.5 Sec, 40%".
    std::snprintf(text, sizeof text, "%02.1f Sec, %d%%", double(elapsedMs) / 1000.0, percent);
    link.progressBar->set(percent, text);
}

}  // namespace nalor
