#pragma once
// Words and 512-byte blocks of controller memory, and the firmware mailbox result.
// Results: 0 success, 2 transport failure; FirmwareResult also -3 when the firmware is busy.
#include <cstdint>

#include "transport/DriveLink.h"
#include "transport/ResultCodes.h"
#include "transport/ScsiTransfer.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr int kFwOk = 0;
inline constexpr int kFwTransportFailed = 2;
inline constexpr int kFwBusy = -3;
inline constexpr int32_t kFwSlotError = kErrFirmware;
inline constexpr int kFirmwareResultPolls = 3;

// Unlock, write value as the first word of a block (parameter A 0), lock.
int WriteFwDword(Transport& transport, DriveLink& link, uint32_t address, uint32_t value);
// Unlock, write block (parameter A 1), lock. A failed write or lock puts 255 in failureCode, the
// code the caller records for the port unless it has a code of its own; a failed unlock leaves
// failureCode as it was.
int WriteFwBlock(Transport& transport, DriveLink& link, uint32_t address, const SectorBuffer& block,
                 int32_t& failureCode);
// out is written only on success.
int ReadFwDword(Transport& transport, DriveLink& link, uint32_t address, uint32_t& out);
int ReadFwBlock(Transport& transport, DriveLink& link, uint32_t address, SectorBuffer& out);
// Up to three reads of gulLLFtrans[0]; once it is 0, out = gulLLFtrans[3]. On 2 or -3 the caller
// records 255 (kFwSlotError) for the port.
int FirmwareResult(Transport& transport, DriveLink& link, uint32_t& out);

}  // namespace nalor
