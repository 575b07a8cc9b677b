#include "llf/PortSlot.h"

namespace nalor {

PortSlot MakeInitialSlot(int portIndex) {
    PortSlot slot{};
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

}  // namespace nalor
