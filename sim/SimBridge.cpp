/*
 * Builds the bridge object for a profile's bridge kind. The None kind yields nullptr, so there is
 * no bridge in front of the drive.
 */
#include "sim/SimBridge.h"

#include "sim/SimBridgeGeneric.h"
#include "sim/SimBridgeGl3310.h"

namespace nalor::sim {

std::unique_ptr<SimBridge> MakeSimBridge(SimBridgeKind kind) {
    switch (kind) {
    case SimBridgeKind::Gl3310: return std::make_unique<SimGl3310Bridge>();
    case SimBridgeKind::Generic: return std::make_unique<SimGenericBridge>();
    case SimBridgeKind::None: break;
    }
    return nullptr;
}

}  // namespace nalor::sim
