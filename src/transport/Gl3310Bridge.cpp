/*
 * Talks to a GL3310 bridge with 10-byte vendor CDBs, each moving one sector buffer through
 * BridgeCommand with the default timeout. Probing reads the identity page, checks its name and
 * writes the page back through the config CDB; resetting sends two reset writes and a plain write,
 * then reopens the drive.
 */
#include "transport/Gl3310Bridge.h"

#include <cstring>

#include "transport/BridgeCommand.h"
#include "transport/DeviceAccess.h"
#include "transport/ScsiTransfer.h"

namespace nalor {
namespace {

constexpr char kGl3310Name[] = "GL3310";

// The whole page is the data phase in either direction; the return is BridgeCommand's, and
// scsiStatus is filled for the caller to check.
int Gl3310Command(Transport& transport, DeviceHandle handle, const Gl3310Cdb& cdb, DataDirection direction,
                  SectorBuffer& page, uint8_t& scsiStatus) {
    ScsiRequest request;
    std::memcpy(request.cdb.data(), cdb.data(), cdb.size());
    request.cdbLength = uint8_t(cdb.size());
    request.direction = direction;
    request.data = page.data();
    request.length = uint32_t(page.size());
    request.timeoutSeconds = kDefaultTimeoutSec;
    return BridgeCommand(transport, handle, request, scsiStatus);
}

}  // namespace

bool Gl3310Probe(Transport& transport, DeviceHandle handle) {
    SectorBuffer page{};
    uint8_t status = 0;
    const int rc = Gl3310Command(transport, handle, kGl3310ProbeCdb, DataDirection::In, page, status);
    if (rc != 0 || status != kScsiStatusGood) return false;
    // Compares only the six name characters, not the terminating NUL.
    if (std::memcmp(page.data(), kGl3310Name, sizeof kGl3310Name - 1) != 0) return false;
    page[0] = 0;
    Gl3310Command(transport, handle, kGl3310ConfigCdb, DataDirection::Out, page, status);
    return true;
}

int Gl3310Reset(Transport& transport, DriveLink& link) {
    SectorBuffer buffer{};
    uint8_t status = 0;
    Gl3310Command(transport, link.deviceHandle, kGl3310ResetCdb, DataDirection::Out, buffer, status);
    transport.clock.sleepMs(kGl3310PauseMs);
    buffer[0] = kGl3310ResetValue;
    Gl3310Command(transport, link.deviceHandle, kGl3310ResetCdb, DataDirection::Out, buffer, status);
    transport.clock.sleepMs(kGl3310PauseMs);
    // The buffer still holds kGl3310ResetValue in byte 0 when it goes out as a plain SCSI write.
    ScsiTransfer(transport, link.deviceHandle, buffer.data(), uint32_t(buffer.size()), kScsiWrite,
                 kDefaultTimeoutSec);
    CloseDevice(transport, link.deviceHandle);
    return ReconnectDevice(transport, link, true);
}

}  // namespace nalor
