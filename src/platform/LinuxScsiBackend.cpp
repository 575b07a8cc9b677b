/*
 * Implements the SCSI backend on the Linux sg driver, with a file descriptor serving as the device
 * handle. passThrough copies the request into an sg_io_hdr, issues SG_IO, and copies status, sense
 * length and residual back. A host or driver fault becomes an errno. A SCSI status such as check
 * condition still returns 0, leaving status and sense for the caller. testUnitReady is a no-data
 * passThrough.
 */
#include "platform/LinuxScsiBackend.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nalor {
namespace {

constexpr unsigned kDriverErrorMask = 0x07;  // DRIVER_SENSE (0x08) only says sense data is present
constexpr unsigned kHostNoConnect = 0x01;
constexpr unsigned kHostBusBusy = 0x02;
constexpr unsigned kHostTimeOut = 0x03;
constexpr unsigned kDriverTimeOut = 0x06;

int SgDirection(DataDirection d) {
    switch (d) {
        case DataDirection::In: return SG_DXFER_FROM_DEV;
        case DataDirection::Out: return SG_DXFER_TO_DEV;
        case DataDirection::None: break;
    }
    return SG_DXFER_NONE;
}

// The errno that stands for a transfer the kernel carried out but the host or driver failed.
int TransportErrno(unsigned hostStatus, unsigned driverStatus) {
    if (hostStatus == kHostNoConnect) return ENODEV;
    if (hostStatus == kHostBusBusy) return EBUSY;
    // Any other host or driver fault collapses to EIO.
    if (hostStatus == kHostTimeOut || (driverStatus & kDriverErrorMask) == kDriverTimeOut) return ETIMEDOUT;
    return EIO;
}

}  // namespace

std::string SystemErrorText(int osError) {
    char buffer[256];
    const char* text = strerror_r(osError, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error");
}

OpenResult LinuxScsiBackend::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {kInvalidHandle, errno};
    return {fd, 0};
}

int LinuxScsiBackend::close(DeviceHandle handle) {
    if (handle < 0) return EBADF;
    return ::close(handle) == 0 ? 0 : errno;
}

int LinuxScsiBackend::passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) {
    // Cleared first so that a failed call leaves no stale status or sense from an earlier request.
    response = {};
    if (handle < 0) return EBADF;
    unsigned char cdb[16];
    // All 16 bytes are copied whatever cdbLength is; cmd_len limits what the kernel sends.
    std::memcpy(cdb, request.cdb.data(), sizeof cdb);
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = request.cdbLength;
    io.cmdp = cdb;
    // A zero length forces no transfer whatever the stated direction, so a null data pointer never
    // goes to the kernel with a direction.
    io.dxfer_direction = request.length == 0 ? SG_DXFER_NONE : SgDirection(request.direction);
    io.dxferp = request.length ? request.data : nullptr;
    io.dxfer_len = io.dxfer_direction == SG_DXFER_NONE ? 0 : request.length;
    io.sbp = response.sense.data();
    io.mx_sb_len = uint8_t(response.sense.size());
    // timeoutSeconds in milliseconds, as sg expects: 30 s becomes 30000.
    io.timeout = request.timeoutSeconds * 1000u;

    int rc;
    do {
        rc = ::ioctl(handle, SG_IO, &io);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return errno;

    response.scsiStatus = io.status;
    response.hostStatus = uint8_t(io.host_status);
    response.driverStatus = uint8_t(io.driver_status);
    // Clamped so that senseLength never exceeds the buffer the caller reads.
    response.senseLength = std::min<uint8_t>(io.sb_len_wr, uint8_t(response.sense.size()));
    response.residual = io.resid;
    if (io.host_status != 0 || (io.driver_status & kDriverErrorMask) != 0)
        return TransportErrno(io.host_status, io.driver_status);
    return 0;
}

int LinuxScsiBackend::testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) {
    ScsiRequest request;
    request.cdbLength = 6;  // TEST UNIT READY is a 6-byte command; bridges reject longer forms
    request.direction = DataDirection::None;
    request.timeoutSeconds = timeoutSeconds;
    ScsiResponse response;
    if (int rc = passThrough(handle, request, response)) return rc;
    // Any non-good SCSI status, such as check condition, counts as busy.
    return response.scsiStatus == 0 ? 0 : EBUSY;
}

std::string LinuxScsiBackend::errorText(int osError) const { return SystemErrorText(osError); }

}  // namespace nalor
