#pragma once
// The station's yield: passes, failures, their count and the pass percentage of this session,
// and the texts the window's Yield Result group and the CLI show. Workers count their runs
// from their own threads; one lock keeps every count and orders the display refreshes.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "records/SummaryReport.h"

namespace nalor {

struct YieldSnapshot {
    int32_t pass = 0;
    int32_t fail = 0;
    int32_t count = 0;  // pass + fail
    float yield = 0.0f; // percent
};

// The four values of the Yield Result group.
struct YieldTexts {
    std::string pass;   // "%d"
    std::string fail;   // "%d"
    std::string yield;  // "%.2f %%"
    std::string count;  // "%d"
};

// The session's counters as texts.
YieldTexts FormatYieldTexts(const YieldSnapshot& values);
// Production-information mode: the order's counts from its summary; Count is their sum and
// Yield "0" while it is 0.
YieldTexts SummaryYieldTexts(const SummaryCounts& counts);
// "Pass: %s Fail: %s Yield: %s Count: %s", i.e. "Pass: %d Fail: %d Yield: %.2f %% Count: %d".
std::string FormatYieldLine(const YieldTexts& texts);

// "Pass: %9d\n", "Fail: %9d\n", "Yield: %.2f %%\n", "Count: %8d\n".
std::string YieldFileText(const YieldSnapshot& values);
// The chosen save path with ".txt" appended when its file name has no extension.
std::string YieldFilePath(std::string_view chosen);
// Creates (or replaces) the file as text (every LF stored as CR LF). False when it cannot be
// created or written.
bool SaveYieldFile(const std::string& path, const YieldSnapshot& values);

class YieldCounters {
public:
    using Listener = std::function<void(const YieldTexts&)>;

    YieldCounters() = default;
    YieldCounters(const YieldCounters&) = delete;
    YieldCounters& operator=(const YieldCounters&) = delete;

    // Set before workers run. In production-information mode the shown values come from the
    // order's summary file (a missing or unreadable one shows zeros).
    void SetSummarySource(bool productionInfoMode, std::string summaryFile);
    // Called with the shown texts after every change, under the counters' lock, so refreshes
    // arrive in the order of the changes. It must not call back into this object.
    void SetListener(Listener listener);

    // Everything back to 0, then the display refreshed.
    void ResetYield();
    // One finished run; the display refreshed. Returns the counters after it. A run abandoned
    // for a retry (result 136) is not counted by its caller.
    YieldSnapshot CountRun(bool passed);

    YieldSnapshot Snapshot() const;
    // The texts the Yield Result group shows now.
    YieldTexts ShowYield() const;

private:
    YieldTexts textsLocked() const;
    void refreshLocked() const;

    mutable std::mutex mutex_;
    YieldSnapshot values_;
    bool productionInfoMode_ = false;
    std::string summaryFile_;
    Listener listener_;
};

}  // namespace nalor
