#pragma once
// The firmware mailbox gulLLFtrans[0..3]: parameter words first, the step word last, then an
// optional result poll. Each returns true on success; the caller traces and sets its own code.
#include <cstdint>

#include "llf/PortSlot.h"
#include "transport/ScsiTransfer.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr int kMailboxStep = 0;

// Writes gulLLFtrans[index] (a firmware dword write: unlock, write, lock).
bool WriteMailbox(Transport& transport, PortSlot& slot, int index, uint32_t value);
// Reads gulLLFtrans[index].
bool ReadMailbox(Transport& transport, PortSlot& slot, int index, uint32_t& value);
// gulLLFtrans[0] = stepWord.
inline bool WriteStepWord(Transport& transport, PortSlot& slot, uint32_t stepWord) {
    return WriteMailbox(transport, slot, kMailboxStep, stepWord);
}
// The firmware result poll: three reads of gulLLFtrans[0] without a pause, then gulLLFtrans[3].
// A failure sets the slot's errorCode to 0xFF.
bool PollResult(Transport& transport, PortSlot& slot, uint32_t& result);
// A firmware block write whose failed write or lock sets the slot's errorCode to 0xFF (a failed
// unlock sets none); the caller may replace it with its own step's code.
int WriteSlotFwBlock(Transport& transport, PortSlot& slot, uint32_t address, const SectorBuffer& block);

// Step word fields: BE in bits 8-15 and x = channel + 2 * CE in bits 16-23.
inline constexpr uint32_t StepWord(uint8_t step, uint32_t be, uint32_t x) {
    return uint32_t(step) | (be << 8) | (x << 16);
}
// errorLocation of a per-CE failure.
inline constexpr uint32_t CeLocation(uint32_t be, uint32_t x) { return be | (x << 8); }

}  // namespace nalor
