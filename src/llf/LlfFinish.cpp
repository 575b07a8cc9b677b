#include "llf/LlfRun.h"

namespace nalor {

void LlfRun::finish() {}

}  // namespace nalor
