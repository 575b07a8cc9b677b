#include "RunUi.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "RunDisplay.h"
#include "RunSignals.h"
#include "records/SerialList.h"

namespace nalor::cli {
namespace {

// A station that shows a message box on every failing drive can produce many; the oldest go.
constexpr size_t kMaxKeptLines = 256;
// How often a waiting prompt looks at the stop request.
constexpr int kPromptPollMs = 100;
// Longer entries are refused by the serial check; this only bounds what is kept.
constexpr size_t kMaxTyped = 256;

// The terminal hands over every key while a prompt is open (no echo, no line editing of its
// own): the prompt echoes and edits, so that lines printed above it can redraw what was typed.
// Ctrl-C still signals.
class KeyByKey {
public:
    KeyByKey(int fd, bool wanted) : fd_(fd) {
        if (!wanted || tcgetattr(fd, &saved_) != 0) return;
        termios keys = saved_;
        keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        active_ = tcsetattr(fd, TCSANOW, &keys) == 0;
    }
    ~KeyByKey() {
        if (active_) tcsetattr(fd_, TCSANOW, &saved_);
    }
    KeyByKey(const KeyByKey&) = delete;
    KeyByKey& operator=(const KeyByKey&) = delete;
    bool active() const { return active_; }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// The port number at the end of "Input Serial Number for Port 3"; 0 when there is none.
int PortOfCaption(const std::string& caption) {
    size_t end = caption.size();
    while (end > 0 && caption[end - 1] == ' ') --end;
    size_t start = end;
    while (start > 0 && caption[start - 1] >= '0' && caption[start - 1] <= '9') --start;
    if (start == end || end - start > 3) return 0;
    return std::stoi(caption.substr(start, end - start));
}

std::string Bracketed(const std::string& caption, const std::string& text) {
    return "[" + OneLine(caption) + "] " + OneLine(text);
}

// Applies one typed byte; true when it ends the line.
struct LineEditor {
    std::string typed;
    int escape = 0;  // 1 after ESC, 2 inside "ESC [" or "ESC O"
    bool ended = false;  // Ctrl-D on an empty line

    bool key(char c) {
        const auto u = static_cast<unsigned char>(c);
        if (escape == 1) {
            escape = (c == '[' || c == 'O') ? 2 : 0;
            return false;
        }
        if (escape == 2) {
            if (u >= 0x40 && u <= 0x7E) escape = 0;
            return false;
        }
        switch (u) {
            case '\r':
            case '\n': return true;
            case 0x1B: escape = 1; return false;
            case 0x7F:
            case 0x08:
                while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xC0) == 0x80) typed.pop_back();
                if (!typed.empty()) typed.pop_back();
                return false;
            case 0x15: typed.clear(); return false;  // Ctrl-U
            case 0x04:                               // Ctrl-D
                ended = typed.empty();
                return ended;
            default:
                if (u >= 0x20 && typed.size() < kMaxTyped) typed += c;
                return false;
        }
    }
};

}  // namespace

std::string SerialSourceProblem(bool askSerial, bool terminal, const std::string& serialsFile) {
    if (!serialsFile.empty()) {
        if (!askSerial)
            return "--serials " + serialsFile +
                   " is given, but the configuration does not ask for serial numbers (ASK_SERIAL=0x0): set "
                   "ASK_SERIAL=0x1 in the .cfg or leave out --serials";
        const SerialListState state = SerialList(serialsFile).inspect();
        if (!state.problem.empty()) return "--serials: " + state.problem;
        return {};
    }
    if (askSerial && !terminal)
        return "the configuration asks for every drive's serial number (ASK_SERIAL=0x1), but stdin is not a "
               "terminal to type them on: give them with --serials FILE (one serial number per line)";
    return {};
}

RunUi::RunUi() = default;
RunUi::~RunUi() {
    if (promptOut_ != nullptr) std::fclose(promptOut_);
}

void RunUi::useSerialList(const std::string& path) { list_ = std::make_unique<SerialList>(path); }

void RunUi::useTerminal(LiveDisplay& display, int inputFd) {
    display_ = &display;
    inputFd_ = inputFd;
    if (display.onTerminal()) return;
    // The live lines go to a pipe or a file: the prompt goes to the terminal the keys come from.
    promptOut_ = std::fopen("/dev/tty", "w");
    promptDisplay_ = std::make_unique<LiveDisplay>(promptOut_ != nullptr ? promptOut_ : stderr, false, false, 0);
}

void RunUi::keep(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        if (lines_.size() >= kMaxKeptLines) lines_.pop_front();
        lines_.push_back(line);
    }
    // A person waits at the terminal (maybe at a prompt that was just refused): the line is
    // shown now, not at the run command's next turn.
    if (display_ != nullptr) display_->showEarly({line});
}

MessageAnswer RunUi::messageBox(const std::string& text, const std::string& caption, MessageIcon,
                                MessageButtons buttons) {
    keep(Bracketed(caption, text));
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

std::optional<std::string> RunUi::askText(const std::string& caption, const std::string& prompt) {
    return askTextUntil(std::stop_token(), caption, prompt);
}

std::optional<std::string> RunUi::askTextUntil(std::stop_token stop, const std::string& caption,
                                               const std::string& prompt) {
    if (stop.stop_requested()) return std::nullopt;
    if (list_) return fromList(caption);
    if (display_ != nullptr) return fromTerminal(stop, caption, prompt);
    keep(Bracketed(caption, prompt) + " (no answer: not interactive)");
    return std::nullopt;
}

std::optional<std::string> RunUi::fromList(const std::string& caption) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const SerialListTake take = list_->take(PortOfCaption(caption), now);
    if (!take.ok()) {
        keep(Bracketed(caption, "no serial number: " + take.problem));
        return std::nullopt;
    }
    keep(Bracketed(caption, take.serial + " from " + list_->path()));
    return take.serial;
}

std::optional<std::string> RunUi::fromTerminal(std::stop_token stop, const std::string& caption,
                                               const std::string& prompt) {
    std::lock_guard one(promptMutex_);
    if (StopSignalled()) return std::nullopt;
    if (inputEnded_) {
        keep(Bracketed(caption, "no serial number: the terminal's input has ended"));
        return std::nullopt;
    }
    LiveDisplay& shown = promptDisplay_ ? *promptDisplay_ : *display_;
    const KeyByKey keys(inputFd_, shown.ansi());
    const int port = PortOfCaption(caption);
    const std::string label = port > 0 ? "Serial Number for Port " + std::to_string(port) + ": " : "Serial Number: ";
    shown.openPrompt({Bracketed(caption, prompt)}, label);

    LineEditor editor;
    for (;;) {
        // What was typed ahead (a reader scanning the next drive early) counts first.
        bool done = false;
        size_t used = 0;
        while (used < pendingInput_.size() && !done) done = editor.key(pendingInput_[used++]);
        pendingInput_.erase(0, used);
        if (done && !editor.ended) {
            shown.showPromptInput(editor.typed);
            shown.closePrompt();
            return editor.typed;
        }
        if (editor.ended) break;
        if (keys.active()) shown.showPromptInput(editor.typed);

        if (stop.stop_requested() || StopSignalled()) {
            shown.closePrompt("  (no answer: the station stops)");
            return std::nullopt;
        }
        pollfd wait{inputFd_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, kPromptPollMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        if (ready < 0 || (wait.revents & POLLIN) == 0) break;  // hung up or broken
        char bytes[256];
        const ssize_t n = ::read(inputFd_, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        pendingInput_.append(bytes, size_t(n));
    }
    inputEnded_ = true;
    shown.closePrompt("  (no answer: the terminal's input has ended)");
    keep(Bracketed(caption, "no serial number: the terminal's input has ended"));
    return std::nullopt;
}

std::vector<std::string> RunUi::takeLines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(lines_.begin(), lines_.end());
    lines_.clear();
    return out;
}

}  // namespace nalor::cli
