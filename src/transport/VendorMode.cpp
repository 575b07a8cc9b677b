/*
 * Opens and closes the controller's memory-write window with VCMD codes. Unlock sends the three
 * unlock codes in order and lock sends code 0; both return 0 without sending anything once the
 * station has identified the ROM-5 controller.
 */
#include "transport/VendorMode.h"

#include "transport/Opcodes.h"
#include "transport/VendorCommand.h"

namespace nalor {
namespace {

constexpr CommandTraces kVcmdTraces = NALOR_COMMAND_TRACES("VCMD");

}  // namespace

int Vcmd(Transport& transport, DeviceHandle handle, uint32_t code) {
    VendorRequest r;
    r.opcode = kOpVcmd;
    r.address = code;
    return VendorCommand(transport, handle, r, kVcmdTraces);
}

int VcmdUnlock(Transport& transport, DeviceHandle handle) {
    // Before any identification the ROM reads as unidentified, so the codes are sent.
    if (transport.controller.isRomB()) return 0;
    for (uint32_t code : kUnlockCodes) {
        if (int rc = Vcmd(transport, handle, code)) {
            NALOR_TRACE(transport.trace, "\nExecute VCMD 0x%X (Unlock wrapperred in SCSI) Failed!!\n", code);
            return rc;
        }
    }
    NALOR_TRACE(transport.trace, "\nExecute VCMD (Unlock wrapperred in SCSI) OK!!\n");
    return 0;
}

int VcmdLock(Transport& transport, DeviceHandle handle) {
    if (transport.controller.isRomB()) return 0;
    NALOR_TRACE(transport.trace, "\nExecute VCMD Lock (Lock wrapperred in SCSI)");
    const int rc = Vcmd(transport, handle, 0);
    // The result is appended to the line started above.
    NALOR_TRACE(transport.trace, "%s", rc == 0 ? " OK!!\n" : " Failed!!\n");
    return rc;
}

}  // namespace nalor
