/*
 * Turns the station's per-port box snapshots and run records into terminal text, and keeps that
 * text current while a run goes on. Free functions build one line per port (state, percent,
 * elapsed time, stage, then details) and the end-of-run result table. LiveDisplay, guarded by one
 * mutex, has two modes. On an ANSI terminal it keeps a block of port lines at the bottom, redrawn
 * by moving the cursor up over the rows it last wrote. In plain mode it prints a port's line only
 * when that line's state or text changes. While a prompt is open, updates are dropped, and printed
 * lines go above the prompt and into its history, which closePrompt rewrites over the frozen
 * block.
 */
#include "RunDisplay.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "station/StageNames.h"
#include "transport/ResultCodes.h"

namespace nalor::cli {

// Runs of CR and LF become one " / " but only between text: leading and trailing breaks vanish,
// and spaces before a break are trimmed. For example, "a \r\nb\n" gives "a / b". Other control
// bytes and DEL become '?'.
std::string OneLine(std::string_view text) {
    std::string out;
    bool pendingBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            pendingBreak = !out.empty();
            continue;
        }
        if (pendingBreak) {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += " / ";
            pendingBreak = false;
        }
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    return out;
}

namespace {

// The rows a line of plain text takes on a terminal width columns wide.
int ScreenRows(std::string_view text, int width) {
    size_t columns = 0;
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes and are not counted, so each
    // character counts as one column.
    for (char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    const size_t w = size_t(std::max(width, 1));
    // Rounds up and never gives less than 1: 81 columns at width 80 take 2 rows, and an empty line
    // takes 1.
    return int(std::max<size_t>(1, (columns + w - 1) / w));
}

// text cut to at most columns columns, never inside a character.
std::string CutToColumns(std::string text, size_t columns) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are skipped, so the cut always lands on the first byte of the
        // character after the limit.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == columns) {
            text.resize(i);
            break;
        }
        ++seen;
    }
    return text;
}

// Returns an ANSI colour sequence for each drawn state; nullptr means the state is left
// uncoloured.
const char* StateColour(PortBoxState state) {
    switch (state) {
        case PORT_RUNNING: return "\x1b[1;33m";
        case PORT_PASS: return "\x1b[1;32m";
        case PORT_FAIL: return "\x1b[1;31m";
        case PORT_ATTACHED: return "\x1b[36m";
        case PORT_WAITING:
        case PORT_WAITING_ALT: return "\x1b[2m";
        default: return nullptr;
    }
}

// "12.3 s" from the progress text "12.3 Sec, 42%"; "" when it has no time.
std::string ElapsedText(const PortBoxSnapshot& box) {
    if (!box.progressTextVisible) return {};
    const size_t sec = box.progressText.find(" Sec");
    // A match at 0 means there is no number before " Sec", so nothing is shown.
    if (sec == std::string::npos || sec == 0) return {};
    return OneLine(box.progressText.substr(0, sec)) + " s";
}

// The record tells about the run the box shows: the box's verdict has reached it.
bool RecordOfBox(const PortBoxSnapshot& box, const PortRunRecord& record) {
    // A record whose outcome does not fit the box's state is ignored. Running, attached and other
    // states never use a record.
    switch (box.state) {
        case PORT_PASS: return record.outcome == PortOutcome::Passed;
        case PORT_FAIL: return record.outcome == PortOutcome::Failed || record.outcome == PortOutcome::Stopped ||
                               record.outcome == PortOutcome::OpenFailed || record.outcome == PortOutcome::NotRun;
        case PORT_WAITING:
        case PORT_WAITING_ALT: return record.outcome == PortOutcome::Retry;
        default: return false;
    }
}

constexpr size_t kStateColumn = 9;  // "Port %2d  "

}  // namespace

// Relies on the enum order: every state from PORT_WAITING upward counts as holding a drive.
bool PortShown(const PortBoxSnapshot& box) { return !box.title.empty() || box.state >= PORT_WAITING; }

bool WaitsForStart(const PortBoxSnapshot& box) { return box.state == PORT_ATTACHED; }

// Falls back to kDefaultLineWidth when out is not a terminal, the size query fails, or the
// terminal reports 0 columns.
int OutputWidth(std::FILE* out) {
    struct winsize size {};
    if (out == nullptr || !isatty(fileno(out))) return kDefaultLineWidth;
    if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultLineWidth;
    return int(size.ws_col);
}

bool ColourWanted(bool ansi) {
    const char* noColour = std::getenv("NO_COLOR");
    // A NO_COLOR variable that is set and not empty turns colour off even on an ANSI terminal.
    return ansi && (noColour == nullptr || *noColour == '\0');
}

std::string LiveHeader() {
    char line[128];
    std::snprintf(line, sizeof line, "Port     %-16s %4s  %-8s  %-21s  %s", "State", "Done", "Time", "Stage",
                  "Result and status");
    return line;
}

std::string FormatPortLine(int port, const PortBoxSnapshot& box, const PortRunRecord* record, int width,
                           bool colour) {
    const bool running = box.state == PORT_RUNNING;
    // Only a record that matches the box feeds the stage and the details.
    const PortRunRecord* about = record != nullptr && RecordOfBox(box, *record) ? record : nullptr;
    std::string stage;
    std::vector<std::string> details;
    if (running) {
        stage = StageName(box.progressPercent, true);
    } else if (about != nullptr) {
        const char* verdict = VerdictName(about->verdict);
        stage = *verdict != '\0' ? verdict : PortOutcomeName(about->outcome);
        const bool judged = about->outcome == PortOutcome::Passed || about->outcome == PortOutcome::Failed;
        if (judged && about->errorCode != 0) {
            char code[16];
            // Only the low byte is printed, so an errorCode of 0x1A3 shows as " 0xA3", while the
            // full code is still looked up for its meaning.
            std::snprintf(code, sizeof code, " 0x%02X", unsigned(about->errorCode) & 0xFFu);
            stage += code;
            if (const ResultCodeInfo* info = FindResultCode(about->errorCode)) details.push_back(info->meaning);
        }
    }
    // Why the run ended as it did, when it was not the drive, comes first: it is what the
    // operator must act on, and the line may be cut at the terminal's width.
    if (about != nullptr && !about->errorText.empty()) details.insert(details.begin(), OneLine(about->errorText));
    std::string status = OneLine(box.status);
    // The box's layout spaces mean nothing on one line.
    status.erase(std::unique(status.begin(), status.end(), [](char x, char y) { return x == ' ' && y == ' '; }),
                 status.end());
    if (!status.empty()) details.push_back(status);

    char done[8] = "";
    // States below PORT_WAITING leave the Done column blank, and the percent is clamped, so 130
    // shows as 100%.
    if (box.state >= PORT_WAITING) std::snprintf(done, sizeof done, "%3d%%", std::clamp(box.progressPercent, 0, 100));
    char head[128];
    std::snprintf(head, sizeof head, "Port %2d  %-16s %4s  %-8s  %-21s", port + 1, PortBoxStateName(box.state), done,
                  ElapsedText(box).c_str(), stage.c_str());
    std::string line = head;
    for (const std::string& d : details) line += "  " + d;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The line is cut one column short of the width. drawAnsi counts one row per line, so a line
    // that wrapped would break its cursor-up count. A width of 0 or less leaves the line uncut.
    if (width > 0) line = CutToColumns(std::move(line), size_t(std::max(width - 1, 1)));

    const char* paint = colour ? StateColour(box.state) : nullptr;
    // The reset is inserted first, at the end of the state name, so that kStateColumn still points
    // at the name's start when the colour sequence goes in before it.
    if (paint != nullptr && line.size() > kStateColumn) {
        const size_t end = std::min(line.size(), kStateColumn + std::strlen(PortBoxStateName(box.state)));
        line.insert(end, "\x1b[0m");
        line.insert(kStateColumn, paint);
    }
    return line;
}

std::string StartHint(long pid, bool handler) {
    std::string hint = "Press Start: send SIGUSR1 (kill -USR1 " + std::to_string(pid) + ")";
    if (handler) hint += " or start from the handler";
    return hint;
}

// Returns an empty string when some drive is attached or waiting, which means Start has work to
// do. Otherwise the message tells apart drives that are busy or done from no drive at all.
std::string StartNothingToDo(const BoxSnapshots& boxes) {
    bool present = false;
    for (const PortBoxSnapshot& box : boxes) {
        if (box.state == PORT_ATTACHED || box.state == PORT_WAITING || box.state == PORT_WAITING_ALT) return {};
        present = present || box.state == PORT_RUNNING || box.state == PORT_PASS || box.state == PORT_FAIL;
    }
    return present ? "Start finds nothing to do: every drive present is running or done (attach new drives, "
                     "then Start)"
                   : "Start finds nothing to do: no drive is present";
}

LiveDisplay::LiveDisplay(std::FILE* out, bool ansi, uint32_t minIntervalMs)
    : LiveDisplay(out, ansi, ColourWanted(ansi), minIntervalMs) {}

LiveDisplay::LiveDisplay(std::FILE* out, bool ansi, bool colour, uint32_t minIntervalMs)
    : out_(out), ansi_(ansi), colour_(ansi && colour), minIntervalMs_(minIntervalMs) {}

bool LiveDisplay::onTerminal() const { return out_ != nullptr && isatty(fileno(out_)); }

void LiveDisplay::update(const BoxSnapshots& boxes, uint32_t nowMs, bool force) {
    std::lock_guard lock(mutex_);
    if (promptOpen_) return;
    // Draws are throttled to one per minIntervalMs_ unless forced or nothing is drawn yet. The
    // unsigned subtraction survives wraparound: a last draw at 4294967290 and now at 10 differ by
    // 16.
    if (!force && drawn_ && nowMs - lastDrawMs_ < minIntervalMs_) return;
    drawn_ = true;
    lastDrawMs_ = nowMs;
    drawLocked(boxes, nullptr, nowMs);
}

void LiveDisplay::update(const BoxSnapshots& boxes, const PortRecords& records, uint32_t nowMs, bool force) {
    std::lock_guard lock(mutex_);
    if (promptOpen_) return;
    if (!force && drawn_ && nowMs - lastDrawMs_ < minIntervalMs_) return;
    drawn_ = true;
    lastDrawMs_ = nowMs;
    drawLocked(boxes, &records, nowMs);
}

void LiveDisplay::drawLocked(const BoxSnapshots& boxes, const PortRecords* records, uint32_t nowMs) {
    // A drive that waits for Start only until the next scan pass (Start was pressed, or Auto
    // LLF) gets no hint.
    const bool waiting = std::any_of(boxes.begin(), boxes.end(), WaitsForStart);
    // waitingSince_ holds the first frame at which any port waited; the hint appears only after
    // kHintDelayMs of unbroken waiting.
    if (!waiting) waitingSince_.reset();
    if (waiting && !waitingSince_) waitingSince_ = nowMs;
    showHint_ = waiting && !startHint_.empty() && nowMs - *waitingSince_ >= kHintDelayMs;
    if (ansi_)
        drawAnsi(boxes, records);
    else
        drawPlain(boxes, records);
    std::fflush(out_);
}

// In plain mode this returns empty text but still resets the row count. Clearing drawn_ lets the
// next update bypass the throttle.
std::string LiveDisplay::eraseBlockLocked() {
    std::string text;
    if (ansi_ && linesOnScreen_ > 0) text += "\x1b[" + std::to_string(linesOnScreen_) + "A";
    if (ansi_) text += "\r\x1b[J";
    linesOnScreen_ = 0;
    drawn_ = false;  // the block comes back at the next update
    return text;
}

std::string LiveDisplay::promptLineLocked() const { return promptLabel_ + promptTyped_; }

void LiveDisplay::printLocked(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    // While a prompt is open the block is frozen, so the lines replace the prompt line and the
    // prompt is written again after them. They are also kept in the history so that closePrompt
    // can count their rows.
    if (promptOpen_)
        text += ansi_ ? "\r\x1b[2K" : "\n";
    else
        text += eraseBlockLocked();
    for (const std::string& line : lines) text += line + "\n";
    if (promptOpen_) {
        text += ansi_ ? promptLineLocked() : promptLabel_;
        promptHistory_.insert(promptHistory_.end(), lines.begin(), lines.end());
    }
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

void LiveDisplay::printAbove(const std::vector<std::string>& lines) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> fresh;
    for (const std::string& line : lines) {
        // A line already shown through showEarly is not printed again. Everything in early_ up to
        // and including the match is dropped: with early_ [a, b, c] and lines [b, d], only d
        // prints and early_ becomes [c].
        const auto shown = std::find(early_.begin(), early_.end(), line);
        if (shown == early_.end()) {
            fresh.push_back(line);
        } else {
            early_.erase(early_.begin(), shown + 1);
        }
    }
    printLocked(fresh);
}

void LiveDisplay::showEarly(const std::vector<std::string>& lines) {
    constexpr size_t kMaxEarly = 256;
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines) {
        // At most 256 early lines are kept; the oldest goes first.
        if (early_.size() >= kMaxEarly) early_.pop_front();
        early_.push_back(line);
    }
    printLocked(lines);
}

void LiveDisplay::setStartHint(std::string hint) {
    std::lock_guard lock(mutex_);
    startHint_ = std::move(hint);
    // A new hint is printed once more in plain mode.
    plainHintShown_ = false;
}

void LiveDisplay::openPrompt(const std::vector<std::string>& lines, std::string label) {
    std::lock_guard lock(mutex_);
    // The port block stays on the screen, frozen, above the prompt.
    std::string text = promptOpen_ ? std::string("\n") : std::string();
    // Only plain mode resets the block here; an ANSI block stays on screen and counted in
    // linesOnScreen_.
    if (!ansi_) text += eraseBlockLocked();
    for (const std::string& line : lines) text += line + "\n";
    promptOpen_ = true;
    promptHistory_ = lines;
    promptLabel_ = std::move(label);
    promptTyped_.clear();
    text += promptLabel_;
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

void LiveDisplay::showPromptInput(std::string typed) {
    std::lock_guard lock(mutex_);
    if (!promptOpen_) return;
    promptTyped_ = std::move(typed);
    // On ANSI output the whole prompt line is cleared and rewritten with the typed text.
    if (!ansi_) return;  // the terminal echoes what is typed
    std::fputs(("\r\x1b[2K" + promptLineLocked()).c_str(), out_);
    std::fflush(out_);
}

void LiveDisplay::closePrompt(const std::string& note) {
    std::lock_guard lock(mutex_);
    if (!promptOpen_) return;
    promptOpen_ = false;
    drawn_ = false;
    if (!ansi_) {
        if (!note.empty()) std::fputs((note + "\n").c_str(), out_);
        std::fflush(out_);
        return;
    }
    // The prompt and what was printed while it was open move up over the frozen block; the
    // block is drawn anew below them, so the screen keeps one block.
    const int width = OutputWidth(out_);
    int rows = linesOnScreen_;
    // Every history line can wrap, so its screen rows are counted. For example, a 3-line block
    // plus two 100-character lines at width 80 is 3 + 2 + 2 = 7 rows up from the prompt line.
    for (const std::string& line : promptHistory_) rows += ScreenRows(line, width);
    std::string text = "\r";
    if (rows > 0) text += "\x1b[" + std::to_string(rows) + "A";
    text += "\x1b[J";
    promptHistory_.push_back(promptLineLocked() + note);
    for (const std::string& line : promptHistory_) text += line + "\n";
    promptHistory_.clear();
    // The block has been written over, so the next draw starts below the rewritten lines without
    // moving up.
    linesOnScreen_ = 0;
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

void LiveDisplay::drawAnsi(const BoxSnapshots& boxes, const PortRecords* records) {
    const int width = OutputWidth(out_);
    std::vector<std::string> lines;
    for (int p = 0; p < kPortCount; ++p) {
        const PortBoxSnapshot& box = boxes[size_t(p)];
        if (!PortShown(box)) continue;
        lines.push_back(FormatPortLine(p, box, records ? &(*records)[size_t(p)] : nullptr, width, colour_));
    }
    // The header appears only when at least one port is shown.
    if (!lines.empty()) {
        std::string header = CutToColumns(LiveHeader(), size_t(std::max(width - 1, 1)));
        lines.insert(lines.begin(), colour_ ? "\x1b[1m" + header + "\x1b[0m" : header);
    }
    if (showHint_) lines.push_back(CutToColumns(startHint_, size_t(std::max(width - 1, 1))));
    // The whole block is cleared and written in one go: a resized terminal may have rewrapped
    // the old lines, and clearing to the end of the screen takes those along.
    std::string frame;
    // The cursor moves up by the row count of the previous frame before the screen is cleared from
    // there down.
    if (linesOnScreen_ > 0) frame += "\x1b[" + std::to_string(linesOnScreen_) + "A";
    frame += "\r\x1b[J";
    for (const std::string& line : lines) frame += line + "\n";
    linesOnScreen_ = int(lines.size());
    std::fputs(frame.c_str(), out_);
}

void LiveDisplay::drawPlain(const BoxSnapshots& boxes, const PortRecords* records) {
    for (int p = 0; p < kPortCount; ++p) {
        const PortBoxSnapshot& box = boxes[size_t(p)];
        // Only ports that hold (or held) a drive; one line when the drive goes away.
        if (box.state < PORT_WAITING && lastPlain_[size_t(p)].empty()) continue;
        // Progress moves too often for a log; a line is printed when the state or text changes.
        const PortRunRecord* record = records ? &(*records)[size_t(p)] : nullptr;
        // The key leaves out the progress percent, and it includes the verdict and the error text
        // only when the record matches the box.
        const bool about = record != nullptr && RecordOfBox(box, *record);
        std::string key = std::string(PortBoxStateName(box.state)) + "|" + box.status + "|" +
                          (about ? VerdictName(record->verdict) + std::string("|") + record->errorText : "");
        if (key == lastPlain_[size_t(p)]) continue;
        // A port whose drive is gone stores an empty key, so the skip above drops it from then on.
        lastPlain_[size_t(p)] = box.state < PORT_WAITING ? std::string() : std::move(key);
        if (!plainHeaderShown_) {
            std::fprintf(out_, "%s\n", LiveHeader().c_str());
            plainHeaderShown_ = true;
        }
        std::fprintf(out_, "%s\n", FormatPortLine(p, box, record).c_str());
    }
    // The hint is re-armed once waiting ends, so the next wait prints it again.
    if (!showHint_) plainHintShown_ = false;
    if (showHint_ && !plainHintShown_) {
        std::fprintf(out_, "%s\n", startHint_.c_str());
        plainHintShown_ = true;
    }
}

std::string LocationText(const PortRunRecord& record) {
    // A location is shown only for a failed run whose record carries one.
    if (record.outcome != PortOutcome::Failed || !HasErrorLocation(record.errorLocation)) return "-";
    const ErrorLocation at = DecodeErrorLocation(record.errorLocation);
    char text[48];
    std::snprintf(text, sizeof text, "BE_%u, CH_%u, CE_%u", unsigned(at.be), unsigned(at.channel), unsigned(at.ce));
    return text;
}

std::string DiskSizeText(uint32_t maxLba) {
    if (maxLba == 0) return "-";
    char text[32];
    // For example, a maxLba of 2097152 divided by 2, then 1024, then 1024 gives "1.00 GB".
    std::snprintf(text, sizeof text, "%.2f GB", double(maxLba) / 2 / 1024 / 1024);
    return text;
}

std::string ResultText(const PortRunRecord& record) {
    // Only passed and failed runs show a code. For example, code 0 gives "0x00 Pass", and any
    // nonzero code shows its low byte followed by "Error".
    if (record.outcome != PortOutcome::Passed && record.outcome != PortOutcome::Failed)
        return PortOutcomeName(record.outcome);
    char text[24];
    std::snprintf(text, sizeof text, "0x%02X %s", unsigned(record.errorCode) & 0xFFu,
                  record.errorCode == 0 ? "Pass" : "Error");
    return text;
}

std::string FormatResultTable(const std::vector<PortResultRow>& rows) {
    std::string out =
        "Port  Serial                Result       Verdict  Location             Disk size    Time      Why\n";
    for (const PortResultRow& row : rows) {
        char time[24] = "-";
        if (row.timed) std::snprintf(time, sizeof time, "%.1f s", row.seconds);
        const std::string serial = row.record.serial.empty() ? "-" : OneLine(row.record.serial);
        const char* verdict = VerdictName(row.record.verdict);
        char line[256];
        // Ports are shown counted from 1. The padded columns keep the table aligned unless a value
        // is longer than its width, and the free-length Why text is appended last, outside the
        // fixed buffer.
        std::snprintf(line, sizeof line, "%4d  %-20s  %-11s  %-7s  %-19s  %-11s  %-8s  ", row.port + 1, serial.c_str(),
                      ResultText(row.record).c_str(), verdict[0] != '\0' ? verdict : "-",
                      LocationText(row.record).c_str(), DiskSizeText(row.record.maxLba).c_str(), time);
        out += line;
        out += WhyText(row.record);
        out += "\n";
    }
    return out;
}

std::string WhyText(const PortRunRecord& record) {
    std::string why = OneLine(record.errorText);
    // Sense data is appended in hex as key/ASC/ASCQ, joined to any error text with "; ". "-"
    // stands in when both are empty.
    if (record.link.hasSense) {
        char sense[48];
        std::snprintf(sense, sizeof sense, "sense %X/%02X/%02X", unsigned(record.link.senseKey),
                      unsigned(record.link.asc), unsigned(record.link.ascq));
        why += (why.empty() ? "" : "; ") + std::string(sense);
    }
    return why.empty() ? "-" : why;
}

}  // namespace nalor::cli
