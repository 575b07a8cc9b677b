/*
 * Runs the generic two-phase vendor command. The command sector is built from the request and
 * written to the command block, then the optional data phase runs there in the requested
 * direction, and each phase is followed by its trace line.
 */
#include "transport/VendorCommand.h"

#include "transport/CommandSector.h"

namespace nalor {
void TraceCommandText(Transport& transport, const char* text) {
    if (text != nullptr) NALOR_TRACE(transport.trace, "%s", text);
}

int VendorCommand(Transport& transport, DeviceHandle handle, const VendorRequest& request,
                  const CommandTraces& traces) {
    // Checked before phase 1, so a data buffer that cannot be sent means nothing is sent at all.
    if (request.dataPhase && !DataPhaseFits(transport, request.data, request.length)) return -1;
    CommandSector sector;
    BuildCommandSector(sector, request.address, request.count, request.paramA, request.opcode, request.paramB,
                       request.paramC, request.paramD);
    int rc = ScsiTransfer(transport, handle, sector.data(), uint32_t(sector.size()), kScsiWrite,
                          request.timeoutSec);
    if (rc != 0) {
        TraceCommandText(transport, traces.phase1Failed);
        return rc;
    }
    TraceCommandText(transport, traces.phase1Ok);
    if (!request.dataPhase) return 0;

    rc = ScsiTransfer(transport, handle, request.data, request.length, request.direction, request.timeoutSec);
    TraceCommandText(transport, rc == 0 ? traces.phase2Ok : traces.phase2Failed);
    return rc;
}

}  // namespace nalor
