/*
 * Builds fresh port slots and resets the drive facts a run gathers. The reset keeps the link,
 * handle and system-area placement fields.
 */
#include "llf/PortSlot.h"

namespace nalor {

PortSlot MakeInitialSlot(int portIndex) {
    PortSlot slot{};
    // PortSlot{} zeroes every field, so the handle is set to kInvalidHandle so that no device
    // counts as open.
    slot.deviceHandle = kInvalidHandle;
    slot.toolVersion = kStationVersion;
    slot.portIndex = portIndex;
    return slot;
}

std::array<PortSlot, kPortCount> MakeInitialSlots() {
    std::array<PortSlot, kPortCount> slots{};
    for (int i = 0; i < kPortCount; ++i) {
        slots[size_t(i)] = MakeInitialSlot(0);
    }
    return slots;
}

void ClearRunFacts(PortSlot& slot) {
    slot.flashIdBuffer.fill(0);
    slot.refFlashId.fill(0);
    slot.maxLba = 0;
    slot.packageType = 0;
    slot.totalDefects = 0;
    slot.originalBadGroups = 0;
    slot.badGroups = 0;
    slot.addedBadGroups = 0;
    slot.originalBadGroupsPerBank.fill(0);
    slot.badGroupsPerBank.fill(0);
    slot.odbtBlocks = {};
    slot.systemAreaWritten = false;
}

}  // namespace nalor
