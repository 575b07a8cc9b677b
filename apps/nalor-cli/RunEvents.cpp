/*
 * Turns station events into one JSON line each and appends them to the chosen output. EventLine
 * builds the line with JsonWriter. EventStream is a station event sink: it formats each event
 * outside its mutex, then writes and flushes under it, so lines from different threads never
 * interleave. open must run before events arrive, because until then out_ is null and events are
 * dropped. Only the first write failure is kept, and later events are still written.
 */
#include "RunEvents.h"

#include <cerrno>
#include <cstring>

#include "RunJson.h"
#include "platform/IsoTime.h"

namespace nalor::cli {

std::string EventLine(const StationEvent& event) {
    JsonWriter j;
    j.beginObject();
    j.key("time").value(IsoTimeText(event.timeMs));
    j.key("event").value(StationEventName(event.kind));
    // Ports are counted from 0 in the event and from 1 in the line, so port 2 prints as 3.
    j.key("port").value(event.port + 1);
    // A sequence of 0 leaves the key out.
    if (event.sequence != 0) j.key("sequence").value(uint64_t(event.sequence));
    switch (event.kind) {
        case StationEventKind::Attached:
        case StationEventKind::Started:
            j.key("sgNode").value(event.devicePath);
            if (!event.serial.empty()) j.key("serial").value(event.serial);
            break;
        case StationEventKind::Stage: j.key("stage").value(event.stage); break;
        case StationEventKind::Passed:
        case StationEventKind::Failed:
        case StationEventKind::Stopped:
            j.key("serial").value(event.serial);
            j.key("resultCode").value(int64_t(event.resultCode));
            j.key("verdict").value(VerdictName(event.verdict));
            if (!event.errorText.empty()) j.key("errorText").value(event.errorText);
            break;
        case StationEventKind::Removed: break;
    }
    j.endObject();
    return j.text();
}

EventStream::~EventStream() {
    // Standard output, chosen with "-", is not owned and stays open.
    if (owned_ && out_ != nullptr) std::fclose(out_);
}

bool EventStream::open(const std::string& target, std::string& error) {
    std::lock_guard lock(mutex_);
    if (target == "-") {
        out_ = stdout;
        return true;
    }
    out_ = std::fopen(target.c_str(), "a");
    if (out_ == nullptr) {
        error = "--events: cannot open '" + target + "': " + std::strerror(errno);
        return false;
    }
    owned_ = true;
    return true;
}

void EventStream::onStationEvent(const StationEvent& event) {
    const std::string line = EventLine(event) + "\n";
    std::lock_guard lock(mutex_);
    if (out_ == nullptr) return;
    if (std::fputs(line.c_str(), out_) < 0 || std::fflush(out_) != 0) {
        if (error_.empty()) error_ = std::string("the events cannot be written: ") + std::strerror(errno);
    }
}

bool EventStream::healthy() const {
    std::lock_guard lock(mutex_);
    return error_.empty();
}

std::string EventStream::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace nalor::cli
