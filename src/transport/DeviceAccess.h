#pragma once
// Opening, closing and re-finding a port's disk device, and the OS error report.
#include "transport/DriveLink.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr size_t kOsErrorTextMax = 499;
inline constexpr int kReconnectAttempts = 10;
inline constexpr uint32_t kReconnectPauseMs = 1000;

// Opens link.devicePath; kInvalidHandle (after the trace and error report) when it cannot.
// The caller stores the result in link.deviceHandle.
DeviceHandle OpenDevice(Transport& transport, DriveLink& link);
// 1 when closed, 0 when closing failed; the handle is invalid afterwards either way.
int CloseDevice(Transport& transport, DeviceHandle& handle);
// "[OS Error Code]" and "[OS Error Msg.]" trace lines for an OS error code.
void ReportOsError(Transport& transport, int code);
// 0 when the drive reports ready, otherwise the OS error code. Writes no trace.
int ReadyCheck(Transport& transport, DeviceHandle handle);
// Reopens the device after a reset and waits until it is ready: 0, or -1 after ten failed
// opens or ten failed ready checks. Leaves the last opened handle in link.deviceHandle.
int ReconnectDevice(Transport& transport, DriveLink& link, bool showProgress);

}  // namespace nalor
