/*
 * Turns each run's events into one results entry. Under a mutex it keeps, per port, the run's
 * stage names and their times; when the run ends it reads the port's record, slot and
 * configuration from the station, builds a ResultsDrive and pushes the entry to the writer. Every
 * event, including those for ports out of range, is then passed on to the next sink. While no
 * station is set, endings are dropped.
 */
#include "station/StationResultsFeed.h"

#include <cstdio>
#include <cstring>

#include "station/Station.h"

namespace nalor {

namespace {

// strnlen stops at the field's size, so a fixed field without a terminator still gives a bounded
// string.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Two upper-case hex digits per byte, so {0x2C, 0x00} gives "2C00"; when every byte is zero the
// result is "".
std::string HexBytes(const uint8_t* bytes, size_t n) {
    std::string text;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", unsigned(bytes[i]));
        text += two;
        any = any || bytes[i] != 0;
    }
    return any ? text : std::string();
}

// "BE_0,CH_1,CE_0=0x1037" per CE whose ODBT the run found or placed, "; " between them.
std::string OdbtBlocksText(const PerCeTable& blocks) {
    std::string text;
    for (size_t be = 0; be < blocks.size(); ++be) {
        for (size_t x = 0; x < blocks[be].size(); ++x) {
            // Zero entries are skipped. The low bit of the index is the channel and the rest the
            // CE, so index 3 gives CH_1, CE_1.
            if (blocks[be][x] == 0) continue;
            char entry[64];
            std::snprintf(entry, sizeof entry, "%sBE_%u,CH_%u,CE_%u=0x%04X", text.empty() ? "" : "; ", unsigned(be),
                          unsigned(x & 1), unsigned(x >> 1), unsigned(blocks[be][x]));
            text += entry;
        }
    }
    return text;
}

}  // namespace

ResultsDrive ResultsDriveOf(const std::string& sessionId, const PortRunRecord& r, const PortSlot* slot,
                            const ProductionConfig* config) {
    ResultsDrive d;
    // A session "S" and sequence 7 give the id "S-7".
    d.id = sessionId + "-" + std::to_string(r.sequence);
    d.sequence = r.sequence;
    // The record's port is 0-based; the drive's port is 1-based.
    d.port = r.port + 1;
    d.usbPath = r.usbPath;
    d.sgNode = r.devicePath;
    d.serial = r.serial;
    d.serialReachedDrive = r.serialReachedDrive;
    d.maxLba = r.maxLba;
    d.packageType = r.packageType;
    d.outcome = PortOutcomeName(r.outcome);
    d.verdict = VerdictName(r.verdict);
    const bool judged = r.outcome == PortOutcome::Passed || r.outcome == PortOutcome::Failed;
    // Only a passed or failed run carries its code; others keep the default.
    if (judged) d.resultCode = r.errorCode;
    // The result label's two lines ("0x35" and "Error") on one.
    d.resultText = !r.resultLabel.empty() ? r.resultLabel : r.statusText;
    for (char& c : d.resultText)
        if (c == '\n' || c == '\r') c = ' ';
    // A location is given only for a failed run that recorded one.
    if (r.outcome == PortOutcome::Failed && HasErrorLocation(r.errorLocation)) {
        const ErrorLocation at = DecodeErrorLocation(r.errorLocation);
        char text[48];
        std::snprintf(text, sizeof text, "BE_%u, CH_%u, CE_%u", unsigned(at.be), unsigned(at.channel), unsigned(at.ce));
        d.location = text;
    }
    d.errorText = r.errorText;
    d.osError = r.link.osError;
    d.osErrorText = r.link.osErrorText;
    if (r.link.hasSense) {
        char text[48];
        std::snprintf(text, sizeof text, "key 0x%X asc 0x%02X ascq 0x%02X", unsigned(r.link.senseKey),
                      unsigned(r.link.asc), unsigned(r.link.ascq));
        d.sense = text;
    }
    d.startedAtMs = r.startedAtMs;
    d.endedAtMs = r.endedAtMs;
    // Slot facts are filled only when a slot is given, that is, when the run reached the drive.
    if (slot != nullptr) {
        d.flashId = HexBytes(slot->refFlashId.data(), slot->refFlashId.size());
        d.totalDefects = slot->totalDefects;
        d.badGroups = slot->badGroups;
        d.originalBadGroups = slot->originalBadGroups;
        d.addedBadGroups = slot->addedBadGroups;
        d.odbtBlocks = OdbtBlocksText(slot->odbtBlocks);
    }
    if (config != nullptr) {
        d.model = Field(config->model, sizeof config->model);
        d.firmwareVersion = Field(config->firmVer, sizeof config->firmVer);
    }
    return d;
}

StationResultsFeed::StationResultsFeed(ResultsWriter& writer, ResultsSession session, StationEventSink* next)
    : writer_(writer), session_(std::move(session)), next_(next) {}

void StationResultsFeed::onStationEvent(const StationEvent& event) {
    if (event.port >= 0 && event.port < kPortCount) {
        std::unique_lock lock(mutex_);
        PortRun& run = runs_[size_t(event.port)];
        switch (event.kind) {
            case StationEventKind::Started:
                // Started clears the port's previous stages and stores the run's start time as the
                // first stage's start.
                run = PortRun{event.timeMs, {}, {}};
                break;
            case StationEventKind::Stage:
                // The previous stage's length is recorded when the next begins: a stage begun at
                // 1000 ms and followed at 3500 ms lasts 2.5 s.
                if (!run.stage.empty())
                    run.stages.push_back({run.stage, double(event.timeMs - run.stageStartMs) / 1000.0});
                run.stage = event.stage;
                run.stageStartMs = event.timeMs;
                break;
            case StationEventKind::Passed:
            case StationEventKind::Failed:
            case StationEventKind::Stopped: {
                // The run is moved out and the lock released before finish, so the station queries
                // and the writer's push run without the mutex held.
                PortRun ended = std::move(run);
                run = PortRun{};
                lock.unlock();
                finish(event, std::move(ended));
                break;
            }
            default: break;
        }
    }
    if (next_ != nullptr) next_->onStationEvent(event);
}

void StationResultsFeed::finish(const StationEvent& event, PortRun run) {
    if (station_ == nullptr) return;
    // The worker that sends this event stored the port's record just before: it is this run's.
    const PortRunRecord record = station_->result(event.port);
    // The record must be this run's, matched by sequence; a Retry or None outcome writes no entry.
    if (record.sequence != event.sequence || record.outcome == PortOutcome::Retry || record.outcome == PortOutcome::None)
        return;
    // The slot is still the worker's (this is its thread); its facts are this drive's once the
    // run reached it.
    const bool ran = record.outcome == PortOutcome::Passed || record.outcome == PortOutcome::Failed ||
                     (record.outcome == PortOutcome::Stopped && !run.stage.empty());
    // The configuration is copied so the pointer passed below stays valid for the call.
    const ProductionConfig config = ran ? station_->config().snapshot() : ProductionConfig{};
    ResultsEntry entry;
    entry.session = session_;
    entry.drive = ResultsDriveOf(session_.id, record, ran ? &station_->core().slots[size_t(event.port)] : nullptr,
                                 ran ? &config : nullptr);
    // The last open stage is closed at the record's end time.
    if (!run.stage.empty())
        run.stages.push_back({run.stage, double(record.endedAtMs - run.stageStartMs) / 1000.0});
    entry.drive.stageReached = run.stage;
    entry.drive.stages = std::move(run.stages);
    writer_.push(std::move(entry));
}

}  // namespace nalor
