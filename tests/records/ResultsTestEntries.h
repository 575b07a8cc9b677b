/*
 * Builds sessions and result entries with fixed, predictable field values, so each store test can
 * make distinct records with one call apiece. Each entry carries a full copy of its session.
 */
#pragma once
// Results entries made up for the store's tests.
#include <string>

#include "records/ResultsRecord.h"

namespace nalor::testing {

inline ResultsSession TestSession(const std::string& station) {
    ResultsSession s;
    // NewResultsId gives every call its own id, so two sessions for the same station are still
    // separate sessions.
    s.id = NewResultsId();
    s.stationId = station;
    s.host = "host-" + station;
    s.programVersion = "1.0";
    s.configFile = "ConfigFile/QZ7150_Normal.cfg";
    s.configHash = "0123456789abcdef";
    s.startedAtMs = 1'765'600'000'000;
    return s;
}

// outcome "pass" (code 0), "fail" (code), or another outcome without a code.
inline ResultsEntry TestEntry(const ResultsSession& session, uint64_t sequence, int port, const std::string& outcome,
                              int code = 0x35) {
    ResultsEntry e;
    e.session = session;
    ResultsDrive& d = e.drive;
    d.id = session.id + "-" + std::to_string(sequence);
    d.sequence = sequence;
    d.port = port;
    d.serial = "SN" + std::to_string(sequence);
    d.outcome = outcome;
    d.verdict = outcome == "pass" ? "pass" : outcome == "fail" ? "fail" : "error";
    if (outcome == "pass") d.resultCode = 0;
    if (outcome == "fail") d.resultCode = code;
    d.resultText = outcome;
    // Times follow the sequence: sequence 3 starts 3000 after the session start and ends at 3500,
    // so entries sort by sequence.
    d.startedAtMs = session.startedAtMs + int64_t(sequence) * 1000;
    d.endedAtMs = d.startedAtMs + 500;
    d.stages = {{"Download", 0.1}, {"Flash ID", 0.2}, {"Format", 0.2}};
    d.stageReached = "Format";
    return e;
}

}  // namespace nalor::testing
