#include "RunDisplay.h"

#include <algorithm>

namespace nalor::cli {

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

bool PortShown(const PortBoxSnapshot& box) { return !box.title.empty() || box.state >= PORT_WAITING; }

std::string FormatPortLine(int port, const PortBoxSnapshot& box) {
    char head[64];
    std::snprintf(head, sizeof head, "Port %2d  %-16s %3d%%", port + 1, PortBoxStateName(box.state),
                  std::clamp(box.progressPercent, 0, 100));
    std::string line = head;
    if (box.progressTextVisible && !box.progressText.empty()) line += "  " + OneLine(box.progressText);
    const std::string status = OneLine(box.status);
    if (!status.empty()) line += "  " + status;
    return line;
}

LiveDisplay::LiveDisplay(std::FILE* out, bool ansi, uint32_t minIntervalMs)
    : out_(out), ansi_(ansi), minIntervalMs_(minIntervalMs) {}

void LiveDisplay::update(const BoxSnapshots& boxes, uint32_t nowMs, bool force) {
    if (!force && drawn_ && nowMs - lastDrawMs_ < minIntervalMs_) return;
    drawn_ = true;
    lastDrawMs_ = nowMs;
    if (ansi_)
        drawAnsi(boxes);
    else
        drawPlain(boxes);
    std::fflush(out_);
}

void LiveDisplay::printAbove(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    if (ansi_ && linesOnScreen_ > 0) text += "\x1b[" + std::to_string(linesOnScreen_) + "A\r\x1b[J";
    linesOnScreen_ = 0;
    drawn_ = false;  // the block comes back at the next update
    for (const std::string& line : lines) text += line + "\n";
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

void LiveDisplay::drawAnsi(const BoxSnapshots& boxes) {
    std::string frame;
    if (linesOnScreen_ > 0) frame += "\x1b[" + std::to_string(linesOnScreen_) + "A";
    int lines = 0;
    for (int p = 0; p < kPortCount; ++p) {
        if (!PortShown(boxes[size_t(p)])) continue;
        std::string line = FormatPortLine(p, boxes[size_t(p)]);
        // Lines never wrap, so the cursor moves stay exact.
        if (line.size() > kLiveLineWidth) line.resize(kLiveLineWidth);
        frame += "\r\x1b[2K" + line + "\n";
        ++lines;
    }
    for (int extra = lines; extra < linesOnScreen_; ++extra) frame += "\r\x1b[2K\n";
    // Lines left over from a longer block stay blank; the cursor returns below the new block.
    if (linesOnScreen_ > lines) frame += "\x1b[" + std::to_string(linesOnScreen_ - lines) + "A";
    linesOnScreen_ = lines;
    std::fputs(frame.c_str(), out_);
}

void LiveDisplay::drawPlain(const BoxSnapshots& boxes) {
    for (int p = 0; p < kPortCount; ++p) {
        const PortBoxSnapshot& box = boxes[size_t(p)];
        // Only ports that hold (or held) a drive; one line when the drive goes away.
        if (box.state < PORT_WAITING && lastPlain_[size_t(p)].empty()) continue;
        // Progress moves too often for a log; a line is printed when the state or text changes.
        std::string key = std::string(PortBoxStateName(box.state)) + "|" + box.status;
        if (key == lastPlain_[size_t(p)]) continue;
        lastPlain_[size_t(p)] = box.state < PORT_WAITING ? std::string() : std::move(key);
        PortBoxSnapshot quiet = box;
        quiet.progressTextVisible = false;
        std::fprintf(out_, "%s\n", FormatPortLine(p, quiet).c_str());
    }
}

std::string LocationText(const PortRunRecord& record) {
    if (record.outcome != PortOutcome::Failed || !HasErrorLocation(record.errorLocation)) return "-";
    const ErrorLocation at = DecodeErrorLocation(record.errorLocation);
    char text[48];
    std::snprintf(text, sizeof text, "BE_%u, CH_%u, CE_%u", unsigned(at.be), unsigned(at.channel), unsigned(at.ce));
    return text;
}

std::string DiskSizeText(uint32_t maxLba) {
    if (maxLba == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GB", double(maxLba) / 2 / 1024 / 1024);
    return text;
}

std::string ResultText(const PortRunRecord& record) {
    if (record.outcome != PortOutcome::Passed && record.outcome != PortOutcome::Failed)
        return PortOutcomeName(record.outcome);
    char text[24];
    std::snprintf(text, sizeof text, "0x%02X %s", unsigned(record.errorCode) & 0xFFu,
                  record.errorCode == 0 ? "Pass" : "Error");
    return text;
}

std::string FormatResultTable(const std::vector<PortResultRow>& rows) {
    std::string out = "Port  Serial                Result       Location             Disk size    Time\n";
    for (const PortResultRow& row : rows) {
        char time[24] = "-";
        if (row.timed) std::snprintf(time, sizeof time, "%.1f s", row.seconds);
        const std::string serial = row.record.serial.empty() ? "-" : OneLine(row.record.serial);
        char line[256];
        std::snprintf(line, sizeof line, "%4d  %-20s  %-11s  %-19s  %-11s  %s\n", row.port + 1, serial.c_str(),
                      ResultText(row.record).c_str(), LocationText(row.record).c_str(),
                      DiskSizeText(row.record.maxLba).c_str(), time);
        out += line;
    }
    return out;
}

}  // namespace nalor::cli
