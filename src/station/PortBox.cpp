/*
 * Maps port box states to colours and names, and implements PortBox, whose own fields sit under
 * one mutex and whose every visible change steps version_. Progress and status text live in their
 * own models, each with its own lock. A snapshot reads both models first and then, under the box's
 * lock, counts a changed status text as one version step. It adds the progress model's version, so
 * a front end sees the version grow on any change.
 */
#include "station/PortBox.h"

namespace nalor {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kLightBlue{128, 160, 255};
constexpr Rgb kGreen{127, 255, 0};
constexpr Rgb kRed{255, 0, 0};

}  // namespace

PortBoxColours ColoursOf(PortBoxState state) {
    switch (state) {
        case PORT_WAITING:
        case PORT_WAITING_ALT:
        case PORT_ATTACHED:
        case PORT_RUNNING:
            return {kLightBlue, kWhite};
        case PORT_PASS:
            return {kGreen, kBlack};
        case PORT_FAIL:
            return {kRed, kWhite};
        case PORT_CLEARED:
        case PORT_UNASSIGNED:
        case PORT_VACANT:
            // These three states fall out of the switch, as do values outside the enum, and share
            // the white-on-black default.
            break;
    }
    return {kWhite, kBlack};
}

const char* PortBoxStateName(PortBoxState state) {
    switch (state) {
        case PORT_CLEARED: return "PORT_CLEARED";
        case PORT_UNASSIGNED: return "PORT_UNASSIGNED";
        case PORT_VACANT: return "PORT_VACANT";
        case PORT_WAITING: return "PORT_WAITING";
        case PORT_WAITING_ALT: return "PORT_WAITING_ALT";
        case PORT_ATTACHED: return "PORT_ATTACHED";
        case PORT_RUNNING: return "PORT_RUNNING";
        case PORT_PASS: return "PORT_PASS";
        case PORT_FAIL: return "PORT_FAIL";
    }
    return "?";
}

void PortBox::setState(PortBoxState state, bool repaint) {
    std::lock_guard lock(mutex_);
    // With repaint false, version_ stays the same, so front ends keep drawing what they have until
    // some other change.
    state_ = state;
    if (repaint) changedLocked();
}

PortBoxState PortBox::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void PortBox::setTitle(std::string title) {
    std::lock_guard lock(mutex_);
    // An unchanged title does not step the version; the other setters step it even when the value
    // is the same.
    if (title_ == title) return;
    title_ = std::move(title);
    changedLocked();
}

std::string PortBox::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void PortBox::setIcon(PortIcon icon) {
    std::lock_guard lock(mutex_);
    icon_ = icon;
    changedLocked();
}

void PortBox::setResultLabel(std::string label) {
    std::lock_guard lock(mutex_);
    resultLabel_ = std::move(label);
    changedLocked();
}

void PortBox::setProgressTextVisible(bool visible) {
    std::lock_guard lock(mutex_);
    progressTextVisible_ = visible;
    changedLocked();
}

void PortBox::resetProgress() { progress_.set(0, std::string()); }

PortBoxSnapshot PortBox::snapshot() const {
    // Read the models first: they have locks of their own, never taken inside ours.
    const ProgressModel::Snapshot progress = progress_.snapshot();
    std::string status = status_.text();

    std::lock_guard lock(mutex_);
    // lastStatus_ is updated here, so one status change counts as one step, however many snapshots
    // are taken.
    if (status != lastStatus_) {
        lastStatus_ = status;
        changedLocked();
    }
    PortBoxSnapshot s;
    s.state = state_;
    s.colours = ColoursOf(state_);
    s.title = title_;
    s.status = std::move(status);
    s.icon = icon_;
    s.progressPercent = progress.percent;
    s.progressText = progress.text;
    s.progressTextVisible = progressTextVisible_;
    s.resultLabel = resultLabel_;
    // Both counters only grow, so their sum grows with any change. Example: box 5 and progress 7
    // give 12, and one progress step makes it 13.
    s.version = version_ + progress.version;
    return s;
}

}  // namespace nalor
