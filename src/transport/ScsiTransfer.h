#pragma once
// READ(10)/WRITE(10) transfers at one logical block: the carrier of every vendor command.
#include <array>
#include <cstdint>

#include "transport/Transport.h"

namespace nalor {

inline constexpr int kScsiWrite = 0;
inline constexpr int kScsiRead = 1;

inline constexpr uint32_t kCommandLba = 0x1B48;
inline constexpr uint32_t kDefaultTimeoutSec = 3;
inline constexpr uint32_t kSectorBytes = 512;
// The CDB and the command sector carry the sector count in 16 bits.
inline constexpr uint32_t kMaxTransferBytes = 0xFFFFu * kSectorBytes;

inline constexpr uint16_t SectorsFor(uint32_t byteCount) {
    return uint16_t((uint64_t(byteCount) + kSectorBytes - 1) / kSectorBytes);
}

using SectorBuffer = std::array<uint8_t, 512>;

// READ(10) (0x28) for a read, WRITE(10) (0x2A) otherwise; big-endian LBA and sector count.
std::array<uint8_t, 10> BuildTransferCdb(bool read, uint32_t lba, uint32_t byteCount);

// Sends byteCount bytes to or from buf at lba. Returns 0, the OS error of a failed
// pass-through (after the OS error report), or -1 for a bad direction or a buffer the
// request cannot carry (null with a length, or longer than kMaxTransferBytes).
// A check condition on a completed transfer still counts as success; it is only traced.
int ScsiTransferAt(Transport& transport, DeviceHandle handle, uint32_t lba, uint8_t* buf, uint32_t len,
                   int direction, uint32_t timeoutSec);

// True when a transfer of len bytes from buf can be sent; otherwise traces why and returns
// false. Commands check their data phase with it before their command sector goes out.
bool DataPhaseFits(Transport& transport, const uint8_t* buf, uint32_t len);

// ScsiTransferAt at kCommandLba.
inline int ScsiTransfer(Transport& transport, DeviceHandle handle, uint8_t* buf, uint32_t len, int direction,
                        uint32_t timeoutSec) {
    return ScsiTransferAt(transport, handle, kCommandLba, buf, len, direction, timeoutSec);
}

}  // namespace nalor
