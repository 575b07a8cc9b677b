#include "llf/LlfRun.h"

namespace nalor {

bool LlfRun::odbtStage() { return true; }

}  // namespace nalor
