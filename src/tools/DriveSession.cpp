/*
 * Holds one drive: the backend it owns, a transport built over that backend, and the slot. open
 * stores the device handle in the slot, and close, which the destructor also runs, releases it.
 */
#include "tools/DriveSession.h"

#include <cstring>

#include "transport/DeviceAccess.h"

namespace nalor {

DriveSession::DriveSession(std::unique_ptr<ScsiBackend> backend, TraceSink& trace, Clock& clock)
    : backend_(std::move(backend)), clock_(clock), transport_{*backend_, trace, clock_, controller_} {
    slot_.startTick = clock_.tickMs();
}

DriveSession::~DriveSession() { close(); }

bool DriveSession::setDevicePath(const std::string& path, std::string& error) {
    if (path.size() >= sizeof slot_.devicePath) {
        error = "device path longer than " + std::to_string(sizeof slot_.devicePath - 1) + " characters";
        return false;
    }
    std::memcpy(slot_.devicePath, path.c_str(), path.size() + 1);
    return true;
}

bool DriveSession::open() {
    slot_.deviceHandle = OpenDevice(transport_, slot_);
    return slot_.deviceHandle != kInvalidHandle;
}

void DriveSession::close() {
    if (slot_.deviceHandle != kInvalidHandle) CloseDevice(transport_, slot_.deviceHandle);
}

}  // namespace nalor
