#pragma once
// The progress bar and elapsed-time text of a port during long operations.
#include "station/PortSlot.h"
#include "transport/Transport.h"

namespace nalor {

// Records percent in slot.progressPercent and, when the port has a progress bar, shows it
// with the text "<seconds since slot.startTick> Sec, <percent>%".
void ShowProgress(Transport& transport, PortSlot& slot, int percent);

}  // namespace nalor
