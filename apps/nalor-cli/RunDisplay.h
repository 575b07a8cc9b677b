#pragma once
// What nalor-cli run shows: one line per port while the station runs (redrawn in place with
// ANSI cursor moves on a terminal, as wide as the terminal; printed as plain lines when a port
// changes otherwise), the serial prompt below them, and the result table with the yield line
// at the end.
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station/PortBox.h"
#include "station/PortRunRecords.h"
#include "llf/PortSlot.h"

namespace nalor::cli {

inline constexpr uint32_t kLiveRedrawMs = 250;
// The width of the live lines when the output is no terminal (or does not tell its size).
inline constexpr int kDefaultLineWidth = 80;
// A drive shows the Start hint after waiting this long (longer than a scan pass).
inline constexpr uint32_t kHintDelayMs = 2000;

using BoxSnapshots = std::array<PortBoxSnapshot, kPortCount>;
using PortRecords = std::array<PortRunRecord, kPortCount>;

// Printable text on one line: line breaks become " / ", other control bytes '?'.
std::string OneLine(std::string_view text);

// The columns of out: the terminal's width (asked anew on every call, so a resized window is
// followed), kDefaultLineWidth when out is no terminal.
int OutputWidth(std::FILE* out);
// Colour on an ANSI terminal unless NO_COLOR is set (to anything but "").
bool ColourWanted(bool ansi);

// The header row over the port lines.
std::string LiveHeader();

// "Port  3  PORT_RUNNING      42%  12.3 s    erase and defect scan  <status>": the port's state,
// progress, time and stage while it runs; a finished port's verdict, result code and the
// code's meaning, its status and, from record (when given and about this run), the error text.
// width > 0 cuts the line to width - 1 columns (a line never wraps); colour paints the state.
std::string FormatPortLine(int port, const PortBoxSnapshot& box, const PortRunRecord* record = nullptr,
                           int width = 0, bool colour = false);

// On a terminal a port is shown once it has a title or a drive.
bool PortShown(const PortBoxSnapshot& box);
// A drive that is ready and waits for Start.
bool WaitsForStart(const PortBoxSnapshot& box);

// The hint shown while drives wait for Start.
std::string StartHint(long pid, bool handler);
// What Start finds nothing to do for, "" when it has a drive to start.
std::string StartNothingToDo(const BoxSnapshots& boxes);

// The live lines. All calls may come from any thread (the main loop draws, the scan thread
// asks for serial numbers); a prompt that is open keeps the bottom line: the port block is not
// redrawn and lines printed meanwhile go above the prompt.
class LiveDisplay {
public:
    // ansi: redraw the block of lines in place; otherwise print a line when a port with a drive
    // changes its state or text. colour: paint the states (ANSI only).
    LiveDisplay(std::FILE* out, bool ansi, uint32_t minIntervalMs = kLiveRedrawMs);
    LiveDisplay(std::FILE* out, bool ansi, bool colour, uint32_t minIntervalMs);

    bool ansi() const { return ansi_; }
    // The output is a terminal: a person sees what is printed.
    bool onTerminal() const;

    // Draws when minIntervalMs has passed since the last drawing (or force is set).
    void update(const BoxSnapshots& boxes, uint32_t nowMs, bool force = false);
    void update(const BoxSnapshots& boxes, const PortRecords& records, uint32_t nowMs, bool force = false);
    // Prints lines where the port block stands; the next update draws the block below them.
    // Lines shown already with showEarly are not printed again.
    void printAbove(const std::vector<std::string>& lines);
    // Prints lines at once that reach printAbove later too (RunUi's messages, which the run
    // command collects and prints): they appear once, when they come.
    void showEarly(const std::vector<std::string>& lines);
    // Shown under the ports while a drive waits for Start ("" for none).
    void setStartHint(std::string hint);

    // A line prompt at the bottom: lines above it, then label and what was typed so far.
    void openPrompt(const std::vector<std::string>& lines, std::string label);
    void showPromptInput(std::string typed);
    // Ends the prompt's line with note after the typed text; the port block comes back.
    void closePrompt(const std::string& note = {});

private:
    void drawLocked(const BoxSnapshots& boxes, const PortRecords* records, uint32_t nowMs);
    void drawAnsi(const BoxSnapshots& boxes, const PortRecords* records);
    void drawPlain(const BoxSnapshots& boxes, const PortRecords* records);
    std::string eraseBlockLocked();
    std::string promptLineLocked() const;
    void printLocked(const std::vector<std::string>& lines);

    std::mutex mutex_;
    std::FILE* out_;
    bool ansi_;
    bool colour_;
    uint32_t minIntervalMs_;
    bool drawn_ = false;
    uint32_t lastDrawMs_ = 0;
    int linesOnScreen_ = 0;
    std::array<std::string, kPortCount> lastPlain_;
    bool plainHeaderShown_ = false;
    bool plainHintShown_ = false;
    std::string startHint_;
    std::optional<uint32_t> waitingSince_;
    bool showHint_ = false;
    std::deque<std::string> early_;
    bool promptOpen_ = false;
    std::string promptLabel_;
    std::string promptTyped_;
    // The lines printed since the prompt opened, below the frozen port block.
    std::vector<std::string> promptHistory_;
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

// Why a run ended as it did when its result is not the drive's own, with the SCSI sense that
// came with it ("USB transfer failed: ... ; sense 3/11/00"), "-" when there is nothing to say.
std::string WhyText(const PortRunRecord& record);

std::string FormatResultTable(const std::vector<PortResultRow>& rows);

}  // namespace nalor::cli
