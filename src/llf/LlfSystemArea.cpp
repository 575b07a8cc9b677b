#include "llf/LlfRun.h"

namespace nalor {

// The system-area write and the capacity read come with the system-area content builder.
bool LlfRun::systemAreaStage() { return true; }

}  // namespace nalor
