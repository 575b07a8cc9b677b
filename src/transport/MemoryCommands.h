#pragma once
// Vendor commands that move controller memory and read the firmware information words.
#include <cstdint>

#include "transport/DriveLink.h"
#include "transport/ScsiTransfer.h"
#include "transport/Transport.h"
#include "transport/VendorCommand.h"

namespace nalor {

inline constexpr CommandTraces kFirmwareInfoTraces = NALOR_COMMAND_TRACES("Read Firmware Version or Capacity");

// 0xE0 / 0xEC: len bytes to or from DRAM at address, parameter A = mode.
int WriteMemoryDram(Transport& transport, DeviceHandle handle, uint32_t address, const uint8_t* data, uint32_t len,
                    uint8_t mode);
int ReadMemoryDram(Transport& transport, DeviceHandle handle, uint32_t address, uint8_t* data, uint32_t len,
                   uint8_t mode);

// 0xE1 / 0xED: len bytes to or from controller memory at address. On the ROM-5 controller
// (the station's identified ROM) these go through the ROM-5 framing.
int WriteMemorySram(Transport& transport, DeviceHandle handle, uint32_t address, const uint8_t* data, uint32_t len,
                    uint8_t paramA);
int ReadMemorySram(Transport& transport, DeviceHandle handle, uint32_t address, uint8_t* data, uint32_t len,
                   uint8_t paramA);

// 0xEB modes 0 to 2 through the framing the link's romVersion selects (ROM-5 when non-zero).
// out is 0 unless the read succeeds with a mode from 0 to 2.
int ReadFirmwareVersion(Transport& transport, DriveLink& link, uint8_t mode, uint32_t& out);
// The same in the plain framing.
int PlainReadFirmwareVersion(Transport& transport, DeviceHandle handle, uint8_t mode, uint32_t& out);
// 0xEB mode 3: the 512-byte flash ID table.
int ReadFlashId(Transport& transport, DeviceHandle handle, SectorBuffer& out);

// Takes the result word from a completed 0xEB reply; shared by both framings.
int FinishFirmwareInfoRead(Transport& transport, int rc, uint8_t mode, const SectorBuffer& reply, uint32_t& out);

}  // namespace nalor
