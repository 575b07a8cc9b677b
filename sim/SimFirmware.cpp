/*
 * The default firmware completes each mailbox step at once with result 0.
 */
#include "sim/SimFirmware.h"

namespace nalor::sim {

void DefaultSimFirmware::onStep(SimFirmwareContext& context, uint32_t /*stepWord*/) {
    context.finishStep(0);
}

}  // namespace nalor::sim
