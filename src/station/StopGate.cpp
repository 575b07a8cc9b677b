#include "station/StopGate.h"

#include <cerrno>

namespace nalor {

OpenResult GatedScsiBackend::open(const std::string& path) {
    if (gate_.closed()) return {kInvalidHandle, ECANCELED};
    return inner_.open(path);
}

int GatedScsiBackend::passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) {
    if (gate_.closed()) return ECANCELED;
    return inner_.passThrough(handle, request, response);
}

int GatedScsiBackend::testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) {
    if (gate_.closed()) return ECANCELED;
    return inner_.testUnitReady(handle, timeoutSeconds);
}

}  // namespace nalor
