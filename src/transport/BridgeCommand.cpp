/*
 * Sends one SCSI request to the bridge and records the transfer. An OS error is reported and
 * returned, while a completed request with a non-GOOD status returns 0 and only traces the status
 * and sense key.
 */
#include "transport/BridgeCommand.h"

#include "transport/DeviceAccess.h"
#include "transport/LinkFaults.h"

namespace nalor {

int BridgeCommand(Transport& transport, DeviceHandle handle, const ScsiRequest& request, uint8_t& scsiStatus) {
    ScsiResponse response;
    const int rc = transport.scsi.passThrough(handle, request, response);
    scsiStatus = response.scsiStatus;
    NoteTransfer(rc, response);
    if (rc != 0) {
        ReportOsError(transport, rc);
        return rc;
    }
    if (scsiStatus != kScsiStatusGood) {
        // The sense key is the low nibble of sense byte 2; with two sense bytes or fewer it is
        // traced as 0.
        const uint8_t senseKey = response.senseLength > 2 ? uint8_t(response.sense[2] & 0x0F) : 0;
        NALOR_TRACE(transport.trace, "\n[Bridge] CDB 0x%02X: status 0x%02X, sense key 0x%X\n", request.cdb[0],
                    scsiStatus, senseKey);
    }
    return 0;
}

}  // namespace nalor
