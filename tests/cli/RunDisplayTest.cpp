// The live lines of nalor-cli run: width, colour, what a finished port says, and the prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nalor-cli/RunDisplay.h"
#include "transport/ResultCodes.h"

namespace nalor::cli {
namespace {

// The progress text counts as visible only when it is non-empty, so callers that pass no progress
// string get a box with the text hidden.
PortBoxSnapshot Box(PortBoxState state, std::string status, int percent = 0, std::string progress = {}) {
    PortBoxSnapshot box;
    box.state = state;
    box.status = std::move(status);
    box.progressPercent = percent;
    box.progressText = std::move(progress);
    box.progressTextVisible = !box.progressText.empty();
    return box;
}

// Everything written to a FILE* that is not a terminal.
class Captured {
public:
    Captured() : file_(std::tmpfile()) {}
    ~Captured() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    // Flushes first so buffered writes reach the temporary file, then rewinds and reads it to the
    // end; each call therefore returns everything written since construction, not just what came
    // after the last call.
    std::string text() {
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        return out;
    }

private:
    std::FILE* file_;
};

TEST(RunDisplay, PortLineFitsTheWidthAndShowsTheStageOnce) {
    // The status runs to 300 characters so that every tested width has to cut it, while the
    // percent field (42) and the progress text ("12.3 Sec, 42%") both carry a percentage.
    const PortBoxSnapshot box = Box(PORT_RUNNING, std::string(300, 'x'), 42, "12.3 Sec, 42%");
    for (const int width : {80, 120, 200}) {
        const std::string line = FormatPortLine(2, box, nullptr, width);
        // At each width the line comes out exactly one character shorter, e.g. 79 for 80.
        EXPECT_EQ(line.size(), size_t(width - 1)) << line;
        // The zero-based index 2 is shown as port 3, with the state name right after it.
        EXPECT_EQ(line.rfind("Port  3  PORT_RUNNING", 0), 0u) << line;
        // Although both the percent field and the progress text hold a percent sign, only one may
        // appear in the line.
        EXPECT_EQ(std::count(line.begin(), line.end(), '%'), 1) << "the percentage is shown once: " << line;
        EXPECT_NE(line.find("12.3 s"), std::string::npos) << line;
        EXPECT_NE(line.find("erase and defect scan"), std::string::npos) << line;
    }
    // With no width given, the whole 300-character status is kept after a 65-character prefix.
    EXPECT_EQ(FormatPortLine(2, box).size(), 65u + 300u) << "no width: nothing is cut";
    EXPECT_LE(LiveHeader().size(), 119u);
}

TEST(RunDisplay, FinishedPortShowsVerdictCodeMeaningAndErrorText) {
    PortRunRecord record;
    record.outcome = PortOutcome::Failed;
    record.errorCode = kErrDefectRatio;
    record.verdict = Verdict::Error;
    record.errorText = "USB transfer failed: Input/output error (EIO) at step 0x18";
    // The two status lines are split by a CRLF, which the formatted line is expected to join with
    // " / ".
    const PortBoxSnapshot failed = Box(PORT_FAIL, "Err Code = 0x3F\r\nDefect too much = 512");
    const std::string line = FormatPortLine(0, failed, &record);
    EXPECT_NE(line.find("error 0x3F"), std::string::npos) << line;
    EXPECT_NE(line.find(FindResultCode(kErrDefectRatio)->meaning), std::string::npos) << line;
    EXPECT_NE(line.find("Err Code = 0x3F / Defect too much = 512"), std::string::npos) << line;
    EXPECT_NE(line.find(record.errorText), std::string::npos) << line;

    // The record of the drive before: a drive now attached does not carry its error.
    const std::string attached = FormatPortLine(0, Box(PORT_ATTACHED, "Attached ..."), &record);
    EXPECT_EQ(attached.find("EIO"), std::string::npos) << attached;
    EXPECT_EQ(attached.find("0x3F"), std::string::npos) << attached;
}

TEST(RunDisplay, ColourOnlyWhenAskedAndAllowed) {
    const PortBoxSnapshot passed = Box(PORT_PASS, "Serial No.:\r\nSN1", 100);
    const std::string painted = FormatPortLine(0, passed, nullptr, 120, true);
    // Colour applies only when the flag is true; here the PASS state comes out wrapped in bold
    // green.
    EXPECT_NE(painted.find("\x1b[1;32mPORT_PASS\x1b[0m"), std::string::npos) << painted;
    EXPECT_EQ(FormatPortLine(0, passed, nullptr, 120, false).find('\x1b'), std::string::npos);

    // NO_COLOR is saved and later restored, so that the variable changed here does not leak into
    // other tests.
    const char* before = std::getenv("NO_COLOR");
    const std::string saved = before ? before : "";
    ::unsetenv("NO_COLOR");
    EXPECT_TRUE(ColourWanted(true));
    EXPECT_FALSE(ColourWanted(false));
    ::setenv("NO_COLOR", "1", 1);
    // Once NO_COLOR is set, colour is refused even when the caller asks for it.
    EXPECT_FALSE(ColourWanted(true));
    if (before) ::setenv("NO_COLOR", saved.c_str(), 1); else ::unsetenv("NO_COLOR");

    // Into a pipe or file: plain lines, no escape sequences, a header row first.
    Captured out;
    // A temporary file is not a terminal, so the width falls back to the default.
    EXPECT_EQ(OutputWidth(out.file()), kDefaultLineWidth);
    LiveDisplay display(out.file(), false);
    BoxSnapshots boxes;
    boxes[0] = passed;
    display.update(boxes, 0, true);
    const std::string text = out.text();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    // The header row must come first, with the port line directly after it.
    EXPECT_EQ(text.rfind(LiveHeader() + "\nPort  1  PORT_PASS", 0), 0u) << text;
}

TEST(RunDisplay, StartHintAndNothingToDo) {
    BoxSnapshots boxes;
    // All three answers are checked in turn: with no boxes, no drive is present; with only a
    // passed port, everything is running or done; once an attached drive is present, the answer is
    // empty.
    EXPECT_NE(StartNothingToDo(boxes).find("no drive is present"), std::string::npos);
    boxes[3] = Box(PORT_PASS, "");
    EXPECT_NE(StartNothingToDo(boxes).find("running or done"), std::string::npos);
    boxes[5] = Box(PORT_ATTACHED, "Attached ...");
    EXPECT_EQ(StartNothingToDo(boxes), "");

    // The hint comes once a drive has waited longer than a scan pass.
    Captured out;
    LiveDisplay display(out.file(), false);
    display.setStartHint(StartHint(1234, true));
    display.update(boxes, 1000, true);
    // At the first update the attached drive has only just been seen, so the hint, built from pid
    // 1234, is not yet printed.
    EXPECT_EQ(out.text().find("kill -USR1 1234"), std::string::npos);
    // The clock has moved on by exactly the hint delay since the first update, which is enough for
    // the hint to appear.
    display.update(boxes, 1000 + kHintDelayMs, true);
    EXPECT_NE(out.text().find("Press Start: send SIGUSR1 (kill -USR1 1234) or start from the handler"),
              std::string::npos)
        << out.text();
}

TEST(RunDisplay, OpenPromptKeepsTheBottomLine) {
    Captured out;
    LiveDisplay display(out.file(), true, false, 0);
    BoxSnapshots boxes;
    boxes[0] = Box(PORT_ATTACHED, "Attached ...");
    display.update(boxes, 0, true);
    display.openPrompt({"[Input Serial Number for Port 1] Please input"}, "Serial Number for Port 1: ");
    display.showPromptInput("SN12");
    // The output size is taken here so that any redraw during the next update would show up as
    // growth.
    const size_t before = out.text().size();
    display.update(boxes, 10000, true);
    EXPECT_EQ(out.text().size(), before) << "no redraw under an open prompt";
    display.printAbove({"[Input Serial Number] Please input Serial Number!"});
    const std::string text = out.text();
    // printAbove clears the prompt row with a carriage return and an erase-line sequence, writes
    // the message, then redraws the prompt together with the input typed so far.
    EXPECT_TRUE(text.ends_with("\r\x1b[2K[Input Serial Number] Please input Serial Number!\nSerial Number for Port 1: SN12"))
        << text;
    // Lines shown early are not printed again when they come round.
    display.showEarly({"[x] early"});
    display.printAbove({"[x] early"});
    const std::string after = out.text();
    // The first and last occurrence are at the same position, so the early line was written
    // exactly once.
    EXPECT_EQ(after.find("[x] early"), after.rfind("[x] early"));
    display.closePrompt();
    display.update(boxes, 20000);
    EXPECT_NE(out.text().rfind("Port  1  PORT_ATTACHED"), std::string::npos);
    // After closePrompt, the update redraws the port line below the prompt that was left behind.
    EXPECT_GT(out.text().rfind("Port  1  PORT_ATTACHED"), out.text().rfind("Serial Number for Port 1: SN12"));
}

}  // namespace
}  // namespace nalor::cli
