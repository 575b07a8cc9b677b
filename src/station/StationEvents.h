#pragma once
// What happens at the station's ports, as it happens, for a front end that follows it (an MES
// feed, a window's journal): a drive attached or removed, a run started, a stage of it, and the
// run's end. Every started run ends with exactly one of Passed, Failed or Stopped.
#include <cstdint>
#include <string>

#include "station/PortRunRecords.h"

namespace nalor {

enum class StationEventKind : uint8_t { Attached, Started, Stage, Passed, Failed, Stopped, Removed };

// "attached", "started", "stage", "passed", "failed", "stopped", "removed".
const char* StationEventName(StationEventKind kind);

struct StationEvent {
    StationEventKind kind = StationEventKind::Attached;
    int port = 0;               // 0..15
    uint64_t sequence = 0;      // the run's number; 0 for attached and removed
    int64_t timeMs = 0;         // wall clock, milliseconds since the epoch
    std::string serial;
    std::string stage;          // Stage: the port's status text
    std::string devicePath;     // Attached, Started
    // Passed, Failed, Stopped: the run's record.
    int32_t resultCode = 0;
    Verdict verdict = Verdict::None;
    std::string errorText;
};

// Called from the scan thread and the port workers at once: an implementation serialises what
// it writes, and returns soon (a slow sink slows the runs).
class StationEventSink {
public:
    virtual ~StationEventSink() = default;
    virtual void onStationEvent(const StationEvent& event) = 0;
};

}  // namespace nalor
