#pragma once
// What one port box shows: its state with the state's colours, title, status text, icon,
// progress bar and result label. The scan thread and the port's worker write it; a front end
// takes snapshots and redraws when the snapshot's version has grown.
#include <cstdint>
#include <mutex>
#include <string>

#include "station/PortDisplay.h"

namespace nalor {

enum PortBoxState : int {
    PORT_CLEARED = 1,
    PORT_UNASSIGNED = 2,
    PORT_VACANT = 3,
    PORT_WAITING = 4,
    PORT_WAITING_ALT = 5,
    PORT_ATTACHED = 6,
    PORT_RUNNING = 7,
    PORT_PASS = 8,
    PORT_FAIL = 9,
};

// Icon resource numbers; None shows no icon.
enum class PortIcon : int {
    None = 0,
    Fail = 133,
    Drive = 134,  // drive attached or waiting
    Vacant = 136,
    Pass = 142,
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct PortBoxColours {
    Rgb background;
    Rgb text;
};

// The status box colours of a state; an unknown value paints like PORT_CLEARED.
PortBoxColours ColoursOf(PortBoxState state);
// "PORT_CLEARED" .. "PORT_FAIL", "?" for an unknown value.
const char* PortBoxStateName(PortBoxState state);

struct PortBoxSnapshot {
    PortBoxState state = PORT_UNASSIGNED;
    PortBoxColours colours;
    std::string title;
    std::string status;
    PortIcon icon = PortIcon::None;
    int progressPercent = 0;
    std::string progressText;
    bool progressTextVisible = false;
    std::string resultLabel;
    uint64_t version = 0;  // grows with every visible change
};

class PortBox {
public:
    PortBox() = default;
    PortBox(const PortBox&) = delete;
    PortBox& operator=(const PortBox&) = delete;

    // Stores the state and repaints. repaint false stores it only (a blink phase the box
    // already shows in the same colours).
    void setState(PortBoxState state, bool repaint = true);
    PortBoxState state() const;

    void setTitle(std::string title);
    std::string title() const;
    void setIcon(PortIcon icon);
    void setResultLabel(std::string label);
    // Text shown on the progress bar or not.
    void setProgressTextVisible(bool visible);
    // Position 0, no text.
    void resetProgress();

    void setStatus(std::string text) { status_.set(std::move(text)); }
    std::string statusText() const { return status_.text(); }

    // The models a run writes directly (PortSlot::progressBar and ::statusBox).
    ProgressModel& progress() { return progress_; }
    StatusTextModel& status() { return status_; }

    PortBoxSnapshot snapshot() const;

private:
    void changedLocked() const { ++version_; }

    mutable std::mutex mutex_;
    PortBoxState state_ = PORT_UNASSIGNED;
    std::string title_;
    PortIcon icon_ = PortIcon::None;
    std::string resultLabel_;
    bool progressTextVisible_ = false;
    // The status text is written through its own model; a snapshot that finds it changed
    // counts that as a change of the box.
    mutable std::string lastStatus_;
    mutable uint64_t version_ = 0;

    ProgressModel progress_;
    StatusTextModel status_;
};

}  // namespace nalor
