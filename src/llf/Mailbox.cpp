/*
 * Mailbox access is a firmware dword write or read on the controller's mailbox word; a write to
 * the step index first records the step's low byte. PollResult and WriteSlotFwBlock carry failures
 * into the slot's errorCode.
 */
#include "llf/Mailbox.h"

#include "transport/LinkFaults.h"

#include "transport/FirmwareMemory.h"

namespace nalor {

bool WriteMailbox(Transport& transport, PortSlot& slot, int index, uint32_t value) {
    if (index == kMailboxStep) NoteFirmwareStep(int(value & 0xFF));
    return WriteFwDword(transport, slot, transport.controller.mailbox().word(index), value) == kFwOk;
}

bool ReadMailbox(Transport& transport, PortSlot& slot, int index, uint32_t& value) {
    return ReadFwDword(transport, slot, transport.controller.mailbox().word(index), value) == kFwOk;
}

bool PollResult(Transport& transport, PortSlot& slot, uint32_t& result) {
    if (FirmwareResult(transport, slot, result) == kFwOk) return true;
    slot.errorCode = kFwSlotError;
    return false;
}

int WriteSlotFwBlock(Transport& transport, PortSlot& slot, uint32_t address, const SectorBuffer& block) {
    // The current code goes in so a write that sets none leaves it as it was.
    int32_t failureCode = slot.errorCode;
    const int rc = WriteFwBlock(transport, slot, address, block, failureCode);
    slot.errorCode = failureCode;
    return rc;
}

}  // namespace nalor
