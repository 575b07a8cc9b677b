#include "llf/LlfRun.h"

namespace nalor {

bool LlfRun::flashGeometryStage() { return true; }
bool LlfRun::readFirmwareGeometry() { return true; }
bool LlfRun::applyParamFileOrFirmwareBlock() { return true; }
bool LlfRun::checkModes() { return true; }
bool LlfRun::resetCes() { return true; }
bool LlfRun::checkFlashIds() { return true; }
void LlfRun::logFlashParameters(const std::string&) {}

}  // namespace nalor
