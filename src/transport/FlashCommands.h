#pragma once
// Vendor commands on flash blocks, headers, the U block, the LLF entry and jumps. The station's
// own flow does not use them; they complete the command set for callers that need them.
#include <cstdint>

#include "transport/ScsiTransfer.h"
#include "transport/Transport.h"

namespace nalor {

struct WriteAbsFlags {
    bool flag0 = false;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
};

// 0xE2: len bytes, parameter A = value.
int LowLevelFormat(Transport& transport, DeviceHandle handle, uint32_t address, const uint8_t* data, uint32_t len,
                   uint8_t value);
// 0xE3: parameter A carries the flags in bits 0-3 and the low four bits of paramC in bits 4-7.
int WriteAbs(Transport& transport, DeviceHandle handle, uint32_t flashAddress, const uint8_t* data, uint32_t len,
             WriteAbsFlags flags, uint8_t paramB, uint8_t paramC, uint8_t paramD);
// 0xE4: the data phase is 512 zero bytes.
int EraseAbs(Transport& transport, DeviceHandle handle, uint32_t flashAddress, uint8_t paramA, uint8_t paramD);
// 0xE5: the sector count follows len; the data phase is the caller's 512-byte block.
int EraseAll(Transport& transport, DeviceHandle handle, uint32_t address, uint32_t len, const SectorBuffer& block,
             uint8_t paramA, uint8_t paramD);
// 0xE6 / 0xF0
int WriteHeader(Transport& transport, DeviceHandle handle, uint32_t address, const SectorBuffer& block,
                uint8_t paramA, uint8_t paramD);
int ReadHeader(Transport& transport, DeviceHandle handle, uint32_t address, SectorBuffer& block, uint8_t paramA,
               uint8_t paramD);
// 0xE7 / 0xF1
int WriteUBlock(Transport& transport, DeviceHandle handle, uint32_t address, const SectorBuffer& block,
                uint8_t paramA);
int ReadUBlock(Transport& transport, DeviceHandle handle, uint32_t address, SectorBuffer& block, uint8_t paramA);
// 0xE9: both phases use timeoutSec; the data phase is 512 zero bytes.
int Jump(Transport& transport, DeviceHandle handle, uint32_t codeAddress, uint8_t paramA, uint32_t timeoutSec);
// 0xEF: parameter A = 0.
int ReadAbs(Transport& transport, DeviceHandle handle, uint32_t flashAddress, uint8_t* data, uint32_t len,
            uint8_t paramB, uint8_t paramC, uint8_t paramD);

}  // namespace nalor
