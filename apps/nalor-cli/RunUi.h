#pragma once
// The person at a headless station. Message boxes are kept for the run command to print
// between its redraws (so they never tear the live port lines); questions take their default
// answer (OK, or No). The serial prompt gets its answer from the serial source:
// - a list file (--serials): the next unused serial, marked used in the file first;
// - the terminal: the prompt is shown under the live lines and a line is read (typed, or from a
//   bar-code reader that types and presses Enter); a stop ends the wait;
// - neither: no text (run refuses to start in that case when the configuration asks, see
//   SerialSourceProblem).
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/UiPort.h"

namespace nalor {
class SerialList;
}

namespace nalor::cli {

class LiveDisplay;

// Why run cannot start with these serial sources, "" when it can: ASK_SERIAL needs a terminal
// on stdin or a usable --serials list; a list without ASK_SERIAL would not be used.
std::string SerialSourceProblem(bool askSerial, bool terminal, const std::string& serialsFile);

class RunUi final : public UiPort {
public:
    RunUi();
    ~RunUi() override;

    // Serials come from this list file.
    void useSerialList(const std::string& path);
    // Serials are asked on the terminal: read from inputFd, shown through display. Messages
    // are shown at once as well (and the display does not show them twice).
    void useTerminal(LiveDisplay& display, int inputFd);

    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override;
    std::optional<std::string> askTextUntil(std::stop_token stop, const std::string& caption,
                                            const std::string& prompt) override;

    // The lines kept since the last call, in order: "[caption] text" with line breaks as " / ".
    std::vector<std::string> takeLines();

private:
    void keep(const std::string& line);
    std::optional<std::string> fromList(const std::string& caption);
    std::optional<std::string> fromTerminal(std::stop_token stop, const std::string& caption,
                                            const std::string& prompt);

    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::unique_ptr<SerialList> list_;
    LiveDisplay* display_ = nullptr;
    int inputFd_ = -1;
    // When the live lines do not go to the terminal: the prompt's own output there.
    std::FILE* promptOut_ = nullptr;
    std::unique_ptr<LiveDisplay> promptDisplay_;
    // One prompt at a time; bytes typed after an Enter wait for the next prompt.
    std::mutex promptMutex_;
    std::string pendingInput_;
    bool inputEnded_ = false;
};

}  // namespace nalor::cli
