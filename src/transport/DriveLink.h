#pragma once
// The drive a transport operation talks to: where it sits, its open handle, which controller
// ROM answers, the firmware words read from it, and where the progress of long operations goes.
// A port's slot is one; a tool or a test may hold one on its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ScsiBackend.h"

namespace nalor {

inline constexpr size_t kDevicePathSize = 500;

// Receives the progress of long operations (code download, a reconnect): percent and the text
// shown beside it. Implementations are safe to call from a worker thread.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void set(int percent, std::string text) = 0;
};

struct DriveLink {
    char devicePath[kDevicePathSize] = {};
    DeviceHandle deviceHandle = kInvalidHandle;
    uint32_t romVersion = 0;  // 0 = not read yet, 1 = use the ROM-5 framing
    uint32_t fwInfo1 = 0;
    uint32_t fwInfo2 = 0;
    ProgressSink* progressBar = nullptr;
    uint32_t startTick = 0;  // the clock's tick when the port's run began; progress texts count from it
    int32_t progressPercent = 0;
};

// Which flash positions answered with which ID, as the identification classifies them.
struct FlashIdentity {
    uint32_t idMismatch = 0;
    std::array<uint8_t, 512> flashIdBuffer{};
    std::array<uint8_t, 5> refFlashId{};
    uint8_t detectedBeCount = 0;
    uint8_t detectedChCount = 0;
    uint8_t detectedCeCount = 0;
    std::array<uint8_t, 64> flashPresence{};  // index BE * 16 + channel * 8 + CE
};

}  // namespace nalor
