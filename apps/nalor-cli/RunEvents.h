#pragma once
// --events: one JSON object per line for every station event, written and flushed as it
// happens, so that an MES can follow the station with `tail -f`.
#include <cstdio>
#include <mutex>
#include <string>

#include "station/StationEvents.h"

namespace nalor::cli {

// {"time":"2026-12-13T08:05:03.120+01:00","event":"passed","port":3,"sequence":7,...}
std::string EventLine(const StationEvent& event);

class EventStream final : public StationEventSink {
public:
    EventStream() = default;
    ~EventStream() override;
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // "-" writes to standard output; a file is appended to, so earlier events stay. False with
    // the reason when the file cannot be opened.
    bool open(const std::string& target, std::string& error);
    void onStationEvent(const StationEvent& event) override;
    // False once a line could not be written (a full disk, a closed pipe); the first failure's
    // text stays in error().
    bool healthy() const;
    std::string error() const;

private:
    mutable std::mutex mutex_;
    std::FILE* out_ = nullptr;
    bool owned_ = false;
    std::string error_;
};

}  // namespace nalor::cli
