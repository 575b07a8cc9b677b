#include "transport/LinkFaults.h"

#include "platform/ScsiSense.h"

namespace nalor {
namespace {

thread_local LinkFaultNotes tNotes;

}  // namespace

void ResetLinkFaults() { tNotes = LinkFaultNotes{}; }

LinkFaultNotes CurrentLinkFaults() { return tNotes; }

void NoteTransfer(int osError, const ScsiResponse& response) {
    if (response.scsiStatus == kScsiStatusCheckCondition) {
        const ScsiSense sense = ParseSense(response);
        // NO SENSE, RECOVERED ERROR and ILLEGAL REQUEST on a completed transfer are how a
        // bridge answers the probes for its vendor commands; they tell nothing of a failure.
        const bool telling = osError != 0 || (sense.key != 0x0 && sense.key != 0x1 && sense.key != 0x5);
        if (sense.decoded && telling) {
            tNotes.hasSense = true;
            tNotes.senseKey = sense.key;
            tNotes.asc = sense.asc;
            tNotes.ascq = sense.ascq;
        }
    }
    if (osError > 0) NoteOsFailure(osError);
}

void NoteOsFailure(int osError) {
    if (osError <= 0) return;
    tNotes.osError = osError;
    ++tNotes.failedTransfers;
    tNotes.stepAtFailure = tNotes.step;
}

void NoteFirmwareStep(int step) { tNotes.step = step; }

}  // namespace nalor
