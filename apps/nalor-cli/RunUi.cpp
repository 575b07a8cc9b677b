#include "RunUi.h"

#include "RunDisplay.h"

namespace nalor::cli {
namespace {

// A station that shows a message box on every failing drive can produce many; the oldest go.
constexpr size_t kMaxKeptLines = 256;

}  // namespace

MessageAnswer RunUi::messageBox(const std::string& text, const std::string& caption, MessageIcon,
                                MessageButtons buttons) {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= kMaxKeptLines) lines_.pop_front();
    lines_.push_back("[" + OneLine(caption) + "] " + OneLine(text));
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

std::optional<std::string> RunUi::askText(const std::string& caption, const std::string& prompt) {
    std::lock_guard lock(mutex_);
    if (lines_.size() >= kMaxKeptLines) lines_.pop_front();
    lines_.push_back("[" + OneLine(caption) + "] " + OneLine(prompt) + " (no answer: not interactive)");
    return std::nullopt;
}

std::vector<std::string> RunUi::takeLines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(lines_.begin(), lines_.end());
    lines_.clear();
    return out;
}

}  // namespace nalor::cli
