#pragma once
// VCMD: the controller takes memory writes only between an unlock and a lock. The ROM-5
// controller needs neither.
#include <array>
#include <cstdint>

#include "transport/Transport.h"

namespace nalor {

inline constexpr std::array<uint32_t, 3> kUnlockCodes = {0x00A3C517, 0x004E92D8, 0x00B17F0C};

// 0xEA with code in the address field; no data phase.
int Vcmd(Transport& transport, DeviceHandle handle, uint32_t code);
// Sends the three unlock codes in order, stopping at the first failure.
int VcmdUnlock(Transport& transport, DeviceHandle handle);
int VcmdLock(Transport& transport, DeviceHandle handle);

}  // namespace nalor
