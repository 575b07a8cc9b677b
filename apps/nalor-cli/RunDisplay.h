#pragma once
// What nalor-cli run shows: one line per port while the station runs (redrawn in place with
// ANSI cursor moves on a terminal, printed as plain lines when a port changes otherwise), and
// the result table with the yield line at the end.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "station/PortBox.h"
#include "station/PortRunRecords.h"
#include "llf/PortSlot.h"

namespace nalor::cli {

inline constexpr uint32_t kLiveRedrawMs = 250;
inline constexpr size_t kLiveLineWidth = 79;

using BoxSnapshots = std::array<PortBoxSnapshot, kPortCount>;

// Printable text on one line: line breaks become " / ", other control bytes '?'.
std::string OneLine(std::string_view text);

// "Port  3  PORT_RUNNING     42%  <progress text>  <status>"
std::string FormatPortLine(int port, const PortBoxSnapshot& box);

// On a terminal a port is shown once it has a title or a drive.
bool PortShown(const PortBoxSnapshot& box);

class LiveDisplay {
public:
    // ansi: redraw the block of lines in place; otherwise print a line when a port with a drive
    // changes its state or text.
    LiveDisplay(std::FILE* out, bool ansi, uint32_t minIntervalMs = kLiveRedrawMs);

    // Draws when minIntervalMs has passed since the last drawing (or force is set).
    void update(const BoxSnapshots& boxes, uint32_t nowMs, bool force = false);
    // Prints lines where the port block stands; the next update draws the block below them.
    void printAbove(const std::vector<std::string>& lines);

private:
    void drawAnsi(const BoxSnapshots& boxes);
    void drawPlain(const BoxSnapshots& boxes);

    std::FILE* out_;
    bool ansi_;
    uint32_t minIntervalMs_;
    bool drawn_ = false;
    uint32_t lastDrawMs_ = 0;
    int linesOnScreen_ = 0;
    std::array<std::string, kPortCount> lastPlain_;
};

// One row of the result table.
struct PortResultRow {
    int port = 0;  // 0..15
    PortRunRecord record;
    bool timed = false;
    double seconds = 0;  // the run's duration as the station saw it
};

// "BE_%d, CH_%d, CE_%d" of the run's error location, "-" when it has none.
std::string LocationText(const PortRunRecord& record);
// "%.2f GB" of the run's disk size, "-" when it has none.
std::string DiskSizeText(uint32_t maxLba);
// "0x%02X Pass", "0x%02X Error", or the outcome's name when nothing ran.
std::string ResultText(const PortRunRecord& record);

std::string FormatResultTable(const std::vector<PortResultRow>& rows);

}  // namespace nalor::cli
