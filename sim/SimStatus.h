#pragma once
// The outcome of one transfer as the drive sees it: carried out, answered with a check
// condition (the transfer itself completes), or lost with an OS error.
#include <cstdint>

namespace nalor::sim {

inline constexpr uint8_t kSenseNoSense = 0x00;
inline constexpr uint8_t kSenseNotReady = 0x02;
inline constexpr uint8_t kSenseHardwareError = 0x04;
inline constexpr uint8_t kSenseIllegalRequest = 0x05;
inline constexpr uint8_t kSenseAbortedCommand = 0x0B;

inline constexpr uint8_t kAscInvalidOpcode = 0x20;
inline constexpr uint8_t kAscLbaOutOfRange = 0x21;
inline constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
inline constexpr uint8_t kAscInvalidFieldInParameters = 0x26;
inline constexpr uint8_t kAscSystemResourceFailure = 0x55;

struct SimStatus {
    int osError = 0;       // non-zero: the transfer failed (errno value)
    uint8_t senseKey = 0;  // non-zero: CHECK CONDITION with this sense
    uint8_t asc = 0;
    uint8_t ascq = 0;

    bool good() const { return osError == 0 && senseKey == 0; }
    bool checkCondition() const { return osError == 0 && senseKey != 0; }

    static SimStatus Good() { return {}; }
    static SimStatus Error(int osError) { return {osError, 0, 0, 0}; }
    static SimStatus Check(uint8_t key, uint8_t asc, uint8_t ascq = 0) { return {0, key, asc, ascq}; }
};

}  // namespace nalor::sim
