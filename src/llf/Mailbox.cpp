#include "llf/Mailbox.h"

#include "transport/FirmwareMemory.h"

namespace nalor {

bool WriteMailbox(Transport& transport, PortSlot& slot, int index, uint32_t value) {
    return WriteFwDword(transport, slot, transport.controller.mailbox().word(index), value) == kFwOk;
}

bool ReadMailbox(Transport& transport, PortSlot& slot, int index, uint32_t& value) {
    return ReadFwDword(transport, slot, transport.controller.mailbox().word(index), value) == kFwOk;
}

bool PollResult(Transport& transport, PortSlot& slot, uint32_t& result) {
    return FirmwareResult(transport, slot, result) == kFwOk;
}

}  // namespace nalor
