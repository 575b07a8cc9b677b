#pragma once
// The ROM-5 framing: a knock sequence hands out a session key, and the command sector goes
// out scrambled with it. Only these three commands are sent this way.
#include <array>
#include <cstdint>

#include "transport/ScsiTransfer.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr std::array<uint32_t, 5> kRom5KnockLbas = {0x2B61, 0x6D3A, 0x0E97, 0x3A1D, 0x47E2};

// 0 with the session key; the failure of a knock read; 1 when the key is out of 1..0xFFFF.
int Rom5Key(Transport& transport, DeviceHandle handle, uint16_t& key);

int Rom5WriteMemorySram(Transport& transport, DeviceHandle handle, uint32_t address, const uint8_t* data,
                        uint32_t len, uint8_t paramA);
int Rom5ReadMemorySram(Transport& transport, DeviceHandle handle, uint32_t address, uint8_t* data, uint32_t len,
                       uint8_t paramA);
// Modes 0 to 2 give the first reply word in out; other modes leave out 0.
int Rom5ReadFirmwareVersion(Transport& transport, DeviceHandle handle, uint8_t mode, uint32_t& out);

}  // namespace nalor
