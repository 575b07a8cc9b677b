// Stage 7 of the LLF run: the verdict, the final status word and the total time.
#include "llf/LlfRun.h"
#include "llf/Mailbox.h"
#include "transport/ResultCodes.h"
#include "transport/ScsiTransfer.h"

namespace nalor {
namespace {

// A drive that no longer answers is given up after this many final status writes.
constexpr int kFinalStatusAttempts = 3;
constexpr uint32_t kRomBLbaZeroTimeoutSec = 3;

}  // namespace

void LlfRun::finish() {
    // The caller judges by the code alone, so the code and the flag must agree.
    if (!success_ && slot_.errorCode == 0) slot_.errorCode = kErrUncodedStep;
    if (success_) slot_.errorCode = kLlfOk;

    for (int attempt = 0; attempt < kFinalStatusAttempts; ++attempt) {
        appendLog("\r\n**********************************");
        uint32_t status = kFinalStatusPass;
        if (success_) {
            appendLog("\r\n>>>LLF Success !!!!");
        } else {
            appendLog("\r\n>>>LLF Fail !!!!");
            appendLog("\r\n### Error Code:0x%02X", unsigned(slot_.errorCode));
            status = kFinalStatusFail;
        }
        if (WriteStepWord(transport_, slot_, status)) break;
    }

    const uint32_t elapsedMs = transport_.clock.tickMs() - runStartTick_;
    appendLog("\r\n>>>Total LLF Time = %d Second", int(elapsedMs / 1000));
    appendLog("\r\n**********************************");

    if (slot_.romVersion == kRomB) {
        SectorBuffer sector{};
        ScsiTransferAt(transport_, slot_.deviceHandle, 0, sector.data(), kSectorBytes, kScsiRead,
                       kRomBLbaZeroTimeoutSec);
    }

    NALOR_TRACE(transport_.trace, "\n--------------------------------------------");
    NALOR_TRACE(transport_.trace, "\n    End Doing Erase All     ");
    NALOR_TRACE(transport_.trace, "\n--------------------------------------------");
}

}  // namespace nalor
