#pragma once
// The progress bar and elapsed-time text of a port during long operations.
#include "transport/DriveLink.h"
#include "transport/Transport.h"

namespace nalor {

// Records percent in link.progressPercent and, when the port has a progress bar, shows it
// with the text "<seconds since link.startTick> Sec, <percent>%".
void ShowProgress(Transport& transport, DriveLink& link, int percent);

}  // namespace nalor
