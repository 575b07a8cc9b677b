#pragma once
// What each port's workers ended with, for the front ends and for tests: the last verdict of
// every port, how many runs it counted, and every run of the session in the order they ended.
// Workers write their own port's record; readers take copies.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "llf/PortSlot.h"

namespace nalor {

enum class PortOutcome : uint8_t {
    None,        // no worker has ended on the port yet
    Passed,
    Failed,
    OpenFailed,  // the drive could not be opened; nothing was run
    Retry,       // result 0x88: abandoned, the drive is formatted again
    Stopped,     // the station stopped while the run went on: logged, not counted
    NotRun,      // the drive was not formatted: it had no serial number to get
};

const char* PortOutcomeName(PortOutcome outcome);

// Whose the result is, beside the result code: the drive's (a firmware or flash result), or the
// station's, the link's or the operator's (an OS error, a lost drive, a missing file, a stop).
enum class Verdict : uint8_t {
    None,   // no result yet, or a drive abandoned for a retry
    Pass,
    Fail,   // the drive is bad
    Error,  // the station, the link or the operator
};

// "", "pass", "fail", "error".
const char* VerdictName(Verdict verdict);

// The last failed transfer of a run and the SCSI sense that came with it.
struct LinkFault {
    int osError = 0;          // errno; 0 when no transfer failed
    std::string osErrorText;  // the system's text for osError
    bool hasSense = false;
    uint8_t senseKey = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    int step = -1;  // the firmware step the run was in, -1 when none had begun
};

struct PortRunRecord {
    int port = 0;  // 0..15
    PortOutcome outcome = PortOutcome::None;
    int32_t errorCode = 0;
    uint32_t errorLocation = kNoErrorLocation;
    uint8_t packageType = 0;
    uint32_t maxLba = 0;
    std::string serial;
    std::string statusText;   // the box text the worker set
    std::string resultLabel;  // "" when the worker set none
    std::string logFile;      // the run log or result file written, "" when none
    Verdict verdict = Verdict::None;
    LinkFault link;
    // In plain words why the run ended as it did when that is not the drive's result, e.g.
    // "USB transfer failed: Input/output error (EIO) at step 0x18" or "stopped by operator".
    std::string errorText;
    std::string devicePath;        // the drive's SCSI generic node
    std::string usbPath;           // where it sits in the USB tree
    bool serialReachedDrive = false;  // the system area with the serial was written
    int64_t startedAtMs = 0;  // wall clock, milliseconds since the epoch; 0 when not started
    int64_t endedAtMs = 0;
    uint64_t sequence = 0;    // the run's number in the session, from 1
    uint32_t countedRuns = 0; // passes and failures counted on this port
    uint32_t endedWorkers = 0;
};

class PortRunRecords {
public:
    PortRunRecords();
    // Stores the record of a worker that has just ended (record.port selects the entry); the
    // counted runs and ended workers are kept by this object.
    void store(PortRunRecord record, bool counted);
    PortRunRecord get(int port) const;
    std::array<PortRunRecord, kPortCount> all() const;
    // Every stored record from the from-th on (0: all), in the order they were stored.
    std::vector<PortRunRecord> history(size_t from = 0) const;
    size_t historySize() const;
    // The number of the next run that starts: 1, 2, ...
    uint64_t nextSequence();

private:
    mutable std::mutex mutex_;
    std::array<PortRunRecord, kPortCount> records_;
    std::vector<PortRunRecord> history_;
    uint64_t lastSequence_ = 0;
};

}  // namespace nalor
