#pragma once
// The two-phase vendor command exchange: a command sector, then an optional data phase,
// both at the command block.
#include <cstdint>

#include "transport/ScsiTransfer.h"
#include "transport/Transport.h"

namespace nalor {

// The trace line written after each phase; nullptr writes nothing.
struct CommandTraces {
    const char* phase1Ok;
    const char* phase1Failed;
    const char* phase2Ok;
    const char* phase2Failed;
};

#define NALOR_COMMAND_TRACES(name)                                                             \
    ::nalor::CommandTraces {                                                                   \
        "\nExecute 1st SCSI to wrap SMART " name " OK!!\n",                                    \
            "\nExecute 1st SCSI to wrap SMART " name " Failed!!\n",                            \
            "\nExecute 2nd SCSI to wrap SMART " name " OK!!\n",                                \
            "\nExecute 2nd SCSI to wrap SMART " name " Failed!!\n"                             \
    }

struct VendorRequest {
    uint8_t opcode = 0;
    uint32_t address = 0;
    uint16_t count = 1;
    uint8_t paramA = 0;
    uint8_t paramB = 0;
    uint8_t paramC = 0;
    uint8_t paramD = 0;
    bool dataPhase = false;
    uint8_t* data = nullptr;  // only read from when direction is kScsiWrite
    uint32_t length = 0;
    int direction = kScsiWrite;
    uint32_t timeoutSec = kDefaultTimeoutSec;
};

// Writes text to the trace unless it is nullptr.
void TraceCommandText(Transport& transport, const char* text);

// Returns 0, or the failure of the phase that failed; phase 2 is never sent after a
// failed phase 1.
int VendorCommand(Transport& transport, DeviceHandle handle, const VendorRequest& request,
                  const CommandTraces& traces);

}  // namespace nalor
