/*
 * Opens and closes a port's disk device through the SCSI backend and finds it again after a reset.
 * OpenDevice and CloseDevice trace their failures and pass the OS error to ReportOsError, which
 * does nothing while tracing is off. ReconnectDevice retries the open up to ten times, then polls
 * readiness. It reopens the device between failed checks and keeps the newest handle in
 * link.deviceHandle.
 */
#include "transport/DeviceAccess.h"

#include <cstring>
#include <string>

#include "transport/LinkFaults.h"
#include "transport/Progress.h"

namespace nalor {

DeviceHandle OpenDevice(Transport& transport, DriveLink& link) {
    // strnlen stops at the end of the 500-byte array, so a path with no terminator is cut there.
    const std::string path(link.devicePath, strnlen(link.devicePath, sizeof link.devicePath));
    const OpenResult opened = transport.scsi.open(path);
    if (opened.handle != kInvalidHandle) return opened.handle;
    NALOR_TRACE(transport.trace, "\nCreate Handle failed for Dev:\n%s\n", path.c_str());
    NoteOsFailure(opened.osError);
    ReportOsError(transport, opened.osError);
    return kInvalidHandle;
}

int CloseDevice(Transport& transport, DeviceHandle& handle) {
    const int rc = transport.scsi.close(handle);
    // The handle is invalidated even when the close fails, so this handle is not closed a second
    // time.
    handle = kInvalidHandle;
    if (rc == 0) return 1;
    NALOR_TRACE(transport.trace, "\nClose Handle Failed!!\n");
    ReportOsError(transport, rc);
    return 0;
}

void ReportOsError(Transport& transport, int code) {
    if (!transport.trace.enabled()) return;
    std::string text = transport.scsi.errorText(code);
    // Messages longer than 499 characters are cut to that length.
    if (text.size() > kOsErrorTextMax) text.resize(kOsErrorTextMax);
    NALOR_TRACE(transport.trace, "\n[OS Error Code]: %i", code);
    NALOR_TRACE(transport.trace, "\n[OS Error Msg.]: %s\n\n", text.c_str());
}

int ReadyCheck(Transport& transport, DeviceHandle handle) { return transport.scsi.testUnitReady(handle, 1); }

int ReconnectDevice(Transport& transport, DriveLink& link, bool showProgress) {
    auto pause = [&] {
        transport.clock.sleepMs(kReconnectPauseMs);
        if (showProgress) ShowProgress(transport, link, link.progressPercent);
    };

    bool opened = false;
    // Each failed open waits 1 s and refreshes the progress, so ten failed opens return -1 after
    // about 10 s.
    for (int attempt = 0; attempt < kReconnectAttempts && !opened; ++attempt) {
        link.deviceHandle = OpenDevice(transport, link);
        opened = link.deviceHandle != kInvalidHandle;
        if (!opened) pause();
    }
    if (!opened) return -1;

    int result = -1;
    // A failed check pauses, closes and reopens the device. After ten failures the handle left is
    // whatever the last reopen returned, which may be kInvalidHandle.
    for (int check = 0; check < kReconnectAttempts; ++check) {
        if (ReadyCheck(transport, link.deviceHandle) == 0) {
            result = 0;
            break;
        }
        pause();
        CloseDevice(transport, link.deviceHandle);
        link.deviceHandle = OpenDevice(transport, link);
    }
    if (showProgress) ShowProgress(transport, link, link.progressPercent);
    return result;
}

}  // namespace nalor
