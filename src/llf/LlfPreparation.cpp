#include "llf/LlfRun.h"

namespace nalor {

LlfRun::StageResult LlfRun::prepare() { return StageResult::Continue; }
LlfRun::StageResult LlfRun::loadLlfCode() { return StageResult::Continue; }
bool LlfRun::initAndTestDram() { return true; }
bool LlfRun::testDramAndSram() { return true; }

}  // namespace nalor
