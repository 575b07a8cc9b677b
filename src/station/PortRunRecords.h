#pragma once
// What each port's workers ended with, for the CLI and for tests: the last verdict of every
// port and how many runs it counted. Workers write their own port's record; readers take copies.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "llf/PortSlot.h"

namespace nalor {

enum class PortOutcome : uint8_t {
    None,        // no worker has ended on the port yet
    Passed,
    Failed,
    OpenFailed,  // the drive could not be opened; nothing was run
    Retry,       // result 0x88: abandoned, the drive is formatted again
    Stopped,     // the station stopped while the run went on; nothing was recorded
};

const char* PortOutcomeName(PortOutcome outcome);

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

private:
    mutable std::mutex mutex_;
    std::array<PortRunRecord, kPortCount> records_;
};

}  // namespace nalor
