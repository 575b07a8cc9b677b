#pragma once
// The OS-neutral SCSI pass-through interface. The Linux backend sends requests with SG_IO; the
// simulator routes them to simulated drives. Nothing above this layer knows which one it talks to.
#include <array>
#include <cstdint>
#include <string>

namespace nalor {

using DeviceHandle = int;
inline constexpr DeviceHandle kInvalidHandle = -1;

enum class DataDirection : uint8_t { None, In, Out };

struct ScsiRequest {
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLength = 10;  // 6, 10, 12 or 16
    DataDirection direction = DataDirection::None;
    uint8_t* data = nullptr;  // In: filled by the device; Out: sent to it
    uint32_t length = 0;
    uint32_t timeoutSeconds = 3;
};

// Kept for the trace; the station's decisions rest on the returned error code alone.
struct ScsiResponse {
    uint8_t scsiStatus = 0;
    uint8_t hostStatus = 0;
    uint8_t driverStatus = 0;
    uint8_t senseLength = 0;
    std::array<uint8_t, 32> sense{};
    int32_t residual = 0;
};

inline constexpr uint8_t kScsiStatusGood = 0x00;
inline constexpr uint8_t kScsiStatusCheckCondition = 0x02;

struct OpenResult {
    DeviceHandle handle = kInvalidHandle;
    int osError = 0;  // errno-style code when handle is invalid
};

class ScsiBackend {
public:
    virtual ~ScsiBackend() = default;

    // Opens a disk device for reading and writing. Never blocks on a busy device.
    virtual OpenResult open(const std::string& path) = 0;
    // 0 when closed, otherwise the OS error (an invalid handle gives EBADF).
    virtual int close(DeviceHandle handle) = 0;
    // 0 when the transfer was carried out, otherwise an OS error code. The SCSI status and
    // sense data land in the response whatever the outcome.
    virtual int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) = 0;
    // TEST UNIT READY: 0 when the unit reports GOOD status, otherwise an OS error code
    // (EBUSY when the unit answered with another status, such as NOT READY or UNIT ATTENTION).
    virtual int testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) = 0;
    // The system's message text for an error code returned above.
    virtual std::string errorText(int osError) const = 0;
};

}  // namespace nalor
