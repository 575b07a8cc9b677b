#pragma once
// What went wrong on the link during one drive's run: the last transfer the OS failed, the last
// SCSI sense that came back, and the firmware step the run was in. Each port's run has a thread
// of its own, so the notes are kept per thread: a run resets them when it begins and reads them
// when it ends, and a drive's I/O error is never blamed on another drive.
#include <cstdint>

#include "platform/ScsiBackend.h"

namespace nalor {

struct LinkFaultNotes {
    int osError = 0;      // the last OS error of a transfer; 0 when none failed
    uint32_t failedTransfers = 0;
    // The sense of the last transfer that failed with CHECK CONDITION, or that completed with
    // one telling of a fault (not NO SENSE, RECOVERED ERROR or ILLEGAL REQUEST).
    bool hasSense = false;
    uint8_t senseKey = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    int step = -1;          // the last firmware step started; -1 before the first
    int stepAtFailure = -1;  // the step the last failed transfer happened in
};

// Forgets the notes of this thread (a run begins).
void ResetLinkFaults();
LinkFaultNotes CurrentLinkFaults();

// A pass-through came back: osError (0 when carried out) and its response.
void NoteTransfer(int osError, const ScsiResponse& response);
// A failure of the OS outside a pass-through (opening the drive).
void NoteOsFailure(int osError);
void NoteFirmwareStep(int step);

}  // namespace nalor
