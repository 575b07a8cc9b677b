#pragma once
// Hands every ended drive's record to the results writer. It sits between the station and the
// front end's event sink: it follows each port's run (start, stages, end) on the worker's own
// thread, builds the drive's entry when the run ends and queues it, then passes the event on.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "config/ProductionConfig.h"
#include "records/ResultsRecord.h"
#include "records/ResultsWriter.h"
#include "station/StationEvents.h"

namespace nalor {

class Station;

class StationResultsFeed final : public StationEventSink {
public:
    // writer and next (may be nullptr) must outlive the feed.
    StationResultsFeed(ResultsWriter& writer, ResultsSession session, StationEventSink* next);
    // The station whose records and slots the entries are made from; set before its first pass.
    void attach(Station* station) { station_ = station; }
    void onStationEvent(const StationEvent& event) override;

private:
    struct PortRun {
        int64_t stageStartMs = 0;
        std::string stage;
        std::vector<ResultsStageTime> stages;
    };
    void finish(const StationEvent& event, PortRun run);

    ResultsWriter& writer_;
    const ResultsSession session_;
    StationEventSink* next_;
    Station* station_ = nullptr;
    std::mutex mutex_;
    std::array<PortRun, 16> runs_;
};

// The entry's drive part from a port's run record (and, for a run that reached the drive, the
// slot's facts and the configuration's model and firmware revision).
ResultsDrive ResultsDriveOf(const std::string& sessionId, const PortRunRecord& record, const PortSlot* slot,
                            const ProductionConfig* config);

}  // namespace nalor
