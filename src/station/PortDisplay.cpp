/*
 * Two small models that a run writes directly, each behind its own mutex: a progress position with
 * its text and a version that grows on every set, and a status text that has no version.
 */
#include "station/PortDisplay.h"

namespace nalor {

void ProgressModel::set(int percent, std::string text) {
    std::lock_guard lock(mutex_);
    state_.percent = percent;
    state_.text = std::move(text);
    // Steps even when the same values are set again.
    ++state_.version;
}

ProgressModel::Snapshot ProgressModel::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void StatusTextModel::set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

std::string StatusTextModel::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace nalor
