/*
 * Picks the mailbox index and second-time offset for a ROM version and stores them packed in one
 * 64-bit atomic. ROM A packs to 0x0000003300000252.
 */
#include "transport/Transport.h"

namespace nalor {

void ControllerState::selectMailbox(uint32_t romVersion) {
    Mailbox m;
    if (romVersion == kRomA) {
        m = {0x33, 0x252};
    } else if (romVersion == kRomC || romVersion == kRomB) {
        m = {0x38, 0x256};
    }
    mailbox_.store((uint64_t(m.index) << 32) | m.secondTimeOffset, std::memory_order_release);
}

}  // namespace nalor
