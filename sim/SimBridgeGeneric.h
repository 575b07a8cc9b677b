#pragma once
// A bridge with indicator registers, reached by 16-byte vendor CDBs that carry the bridge
// firmware's signature (an 11-byte one in the probe, its last four bytes in register access):
//   EF 46 <11-byte signature> 01 00 00              probe, no data
//   E3 01 <address, 4 bytes MSB first> 00 00 04 <4-byte signature> 00 00 00   read 4 bytes
//   E4 ... the same ...                             write 4 bytes
// Register values travel least significant byte first. Two registers exist:
//   0xFC0090  pin function: bits 8 and 11 clear put the indicator pin under 0xFC0094's control
//   0xFC0094  indicator line: bit 8 output enable, bit 11 level
// The drive's power switch hangs on the indicator line: when the pin is under register control
// and its output enabled, a write that takes the level from low to high power-cycles the drive
// (so an indicator pulse, or a blink through the indicator control, resets the drive).
// Anything else (no signature, unknown register, wrong length) is ILLEGAL REQUEST.
#include <cstdint>

#include "sim/SimBridge.h"

namespace nalor::sim {

inline constexpr uint32_t kSimIndicatorFunction = 0xFC0090;
inline constexpr uint32_t kSimIndicatorLine = 0xFC0094;

class SimGenericBridge final : public SimBridge {
public:
    SimBridgeReply handle(const ScsiRequest& request) override;

private:
    SimBridgeReply registerRead(uint32_t address, const ScsiRequest& request);
    SimBridgeReply registerWrite(uint32_t address, const ScsiRequest& request);
    uint32_t* registerAt(uint32_t address);

    uint32_t function_ = 0x00000B05;  // as the bridge powers up: pin in its default function
    uint32_t line_ = 0x00000000;
};

}  // namespace nalor::sim
