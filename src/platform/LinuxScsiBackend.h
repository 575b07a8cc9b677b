#pragma once
#include "platform/ScsiBackend.h"

namespace nalor {

// SCSI pass-through with SG_IO. Vendor CDBs pass only on /dev/sgN opened read-write (the kernel
// filters them on block devices and read-only handles), so every device is opened O_RDWR.
class LinuxScsiBackend final : public ScsiBackend {
public:
    OpenResult open(const std::string& path) override;
    int close(DeviceHandle handle) override;
    int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) override;
    int testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) override;
    std::string errorText(int osError) const override;
};

// The system's text for an errno value.
std::string SystemErrorText(int osError);

}  // namespace nalor
