/*
 * Formats yield counts into display and file texts, and keeps the session counters behind one
 * mutex. Each change goes through refreshLocked, which builds the shown texts with textsLocked and
 * hands them to the listener while the lock is still held. In production-information mode the
 * shown texts come from the summary file, read again on every refresh, not from the session
 * counters.
 */
#include "station/YieldCounters.h"

#include <cstdio>
#include <filesystem>

#include "records/RunLogFiles.h"

namespace nalor {

namespace {

std::string Decimal(int64_t value) { return std::to_string(value); }

std::string Percent(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %%", value);
    return text;
}

}  // namespace

YieldTexts FormatYieldTexts(const YieldSnapshot& values) {
    return {Decimal(values.pass), Decimal(values.fail), Percent(double(values.yield)), Decimal(values.count)};
}

YieldTexts SummaryYieldTexts(const SummaryCounts& counts) {
    // Widened to 64 bits before adding. For example, 30 passes and 10 errors give Count 40 and
    // Yield "75.00 %".
    const int64_t sum = int64_t(counts.pass) + counts.totalErrorCount;
    YieldTexts texts{Decimal(counts.pass), Decimal(counts.totalErrorCount), "0", Decimal(sum)};
    if (sum != 0) texts.yield = Percent(double(float(counts.pass) * 100.0f / float(sum)));
    return texts;
}

std::string FormatYieldLine(const YieldTexts& texts) {
    return "Pass: " + texts.pass + " Fail: " + texts.fail + " Yield: " + texts.yield + " Count: " + texts.count;
}

std::string YieldFileText(const YieldSnapshot& values) {
    char text[160];
    std::snprintf(text, sizeof text, "Pass: %9d\nFail: %9d\nYield: %.2f %%\nCount: %8d\n", values.pass, values.fail,
                  double(values.yield), values.count);
    return text;
}

std::string YieldFilePath(std::string_view chosen) {
    std::string path(chosen);
    // has_extension looks only at the file name, so "out" becomes "out.txt", "a.b/out" also gets
    // ".txt", and "out.log" is kept.
    if (!std::filesystem::path(path).has_extension()) path += ".txt";
    return path;
}

bool SaveYieldFile(const std::string& path, const YieldSnapshot& values) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::string bytes = TextModeBytes(YieldFileText(values));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and a failed close also counts as a failure.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

void YieldCounters::SetSummarySource(bool productionInfoMode, std::string summaryFile) {
    std::lock_guard lock(mutex_);
    productionInfoMode_ = productionInfoMode;
    summaryFile_ = std::move(summaryFile);
}

void YieldCounters::SetListener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void YieldCounters::ResetYield() {
    std::lock_guard lock(mutex_);
    values_ = YieldSnapshot{};
    refreshLocked();
}

YieldSnapshot YieldCounters::CountRun(bool passed) {
    std::lock_guard lock(mutex_);
    ++values_.count;
    if (passed) {
        ++values_.pass;
    } else {
        ++values_.fail;
    }
    // Percent of count as a float: 3 passes in 4 runs give 75.0. With no pass the yield stays 0
    // and no division is made.
    values_.yield = values_.pass != 0 ? float(int64_t(values_.pass) * 100) / float(values_.count) : 0.0f;
    refreshLocked();
    return values_;
}

YieldSnapshot YieldCounters::Snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

YieldTexts YieldCounters::ShowYield() const {
    std::lock_guard lock(mutex_);
    return textsLocked();
}

YieldTexts YieldCounters::textsLocked() const {
    if (productionInfoMode_) return SummaryYieldTexts(ReadSummaryCounts(summaryFile_));
    return FormatYieldTexts(values_);
}

void YieldCounters::refreshLocked() const {
    if (listener_) listener_(textsLocked());
}

}  // namespace nalor
