/*
 * Keeps each port's last run record and the session's run history under one mutex, and maps
 * outcomes and verdicts to short names. Workers call store as they end. Readers get copies from
 * get, all and history, so they hold no lock once the call returns. Run numbers come from
 * nextSequence under the same lock.
 */
#include "station/PortRunRecords.h"

#include <utility>

namespace nalor {

const char* PortOutcomeName(PortOutcome outcome) {
    switch (outcome) {
        case PortOutcome::None: return "none";
        case PortOutcome::Passed: return "pass";
        case PortOutcome::Failed: return "fail";
        case PortOutcome::OpenFailed: return "open-failed";
        case PortOutcome::Retry: return "retry";
        case PortOutcome::Stopped: return "stopped";
        case PortOutcome::NotRun: return "not-run";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::None: return "";
        case Verdict::Pass: return "pass";
        case Verdict::Fail: return "fail";
        case Verdict::Error: return "error";
    }
    return "?";
}

PortRunRecords::PortRunRecords() {
    // Set here so that a port with no stored run still reports its own index, with outcome None.
    for (int i = 0; i < kPortCount; ++i) records_[size_t(i)].port = i;
}

void PortRunRecords::store(PortRunRecord record, bool counted) {
    // A record for an out-of-range port is dropped without taking the lock.
    if (record.port < 0 || record.port >= kPortCount) return;
    std::lock_guard lock(mutex_);
    PortRunRecord& kept = records_[size_t(record.port)];
    // The counters go on from the kept entry, not from the caller's values. A port with 3 counted
    // runs gets 4 from a counted record; an uncounted one keeps 3, while endedWorkers still rises.
    record.countedRuns = kept.countedRuns + (counted ? 1 : 0);
    record.endedWorkers = kept.endedWorkers + 1;
    // The history copy is taken with the counters already filled in, before the record is moved
    // into the port's entry.
    history_.push_back(record);
    kept = std::move(record);
}

std::vector<PortRunRecord> PortRunRecords::history(size_t from) const {
    std::lock_guard lock(mutex_);
    // A from at or past the end gives an empty list, so a reader that passes its last historySize
    // gets only newer records.
    if (from >= history_.size()) return {};
    return std::vector<PortRunRecord>(history_.begin() + std::ptrdiff_t(from), history_.end());
}

size_t PortRunRecords::historySize() const {
    std::lock_guard lock(mutex_);
    return history_.size();
}

uint64_t PortRunRecords::nextSequence() {
    std::lock_guard lock(mutex_);
    // Pre-increment makes the first number 1, so 0 is never handed out.
    return ++lastSequence_;
}

PortRunRecord PortRunRecords::get(int port) const {
    if (port < 0 || port >= kPortCount) return {};
    std::lock_guard lock(mutex_);
    return records_[size_t(port)];
}

std::array<PortRunRecord, kPortCount> PortRunRecords::all() const {
    std::lock_guard lock(mutex_);
    return records_;
}

}  // namespace nalor
