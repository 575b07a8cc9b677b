#pragma once
// Commands addressed to the USB-to-SATA bridge itself rather than to the drive behind it.
// Unlike the vendor command carrier, the caller gets the SCSI status: a bridge that does not
// know a command refuses it with CHECK CONDITION.
#include <cstdint>

#include "transport/Transport.h"

namespace nalor {

// Sends request; returns 0 or the OS error of a failed pass-through (after the OS error report).
// scsiStatus is the status of a completed request, and traced when it is not GOOD.
int BridgeCommand(Transport& transport, DeviceHandle handle, const ScsiRequest& request, uint8_t& scsiStatus);

}  // namespace nalor
