#pragma once
// The USB-to-SATA bridge in front of a simulated drive. It sees every CDB before the drive does,
// answers the ones addressed to itself and passes everything else on. A bridge can power-cycle
// the drive behind it; the drive then vanishes for a while and loses its volatile state.
//
// Kinds (profile key bridge=):
//   none     a plain bridge: every CDB goes to the drive, which refuses what it does not know
//   gl3310   answers the GL3310 identity read and resets the drive on its reset command
//   generic  a bridge with indicator registers, reached by 16-byte vendor CDBs that carry the
//            bridge firmware's signature; pulsing the indicator line power-cycles the drive
#include <cstdint>
#include <memory>

#include "platform/ScsiBackend.h"
#include "sim/SimProfile.h"
#include "sim/SimStatus.h"

namespace nalor::sim {

struct SimBridgeReply {
    bool taken = false;       // false: the CDB goes on to the drive
    SimStatus status;         // the outcome of a taken CDB
    uint32_t moved = 0;       // bytes of the data phase carried out
    bool resetDrive = false;  // the bridge has just power-cycled the drive
};

// Not thread-safe; the owning drive locks.
class SimBridge {
public:
    virtual ~SimBridge() = default;
    virtual SimBridgeReply handle(const ScsiRequest& request) = 0;
};

// nullptr for SimBridgeKind::None.
std::unique_ptr<SimBridge> MakeSimBridge(SimBridgeKind kind);

}  // namespace nalor::sim
