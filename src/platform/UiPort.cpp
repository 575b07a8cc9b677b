/*
 * Supplies UiPort's stop-aware defaults and two front ends that never wait for a person.
 * UnansweredAnswer picks the answer a question gets when nobody answers it. The ...Until defaults
 * return that answer, or no text, when a stop is already requested, and otherwise ask at once.
 * RecordingUi logs each question and replays queued answers in first-in order. NonInteractiveUi
 * prints to stderr and answers with defaults.
 */
#include "platform/UiPort.h"

#include <cstdio>

namespace nalor {

MessageAnswer UnansweredAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::OkCancel:
            return MessageAnswer::Cancel;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        case MessageButtons::Ok:
            break;
    }
    // Ok buttons, and any value not listed above, give Ok.
    return MessageAnswer::Ok;
}

MessageAnswer UiPort::messageBoxUntil(std::stop_token stop, const std::string& text, const std::string& caption,
                                      MessageIcon icon, MessageButtons buttons) {
    // Stop is checked only before asking; messageBox itself is not interrupted, so a front end
    // whose questions wait must override this.
    if (stop.stop_requested()) return UnansweredAnswer(buttons);
    return messageBox(text, caption, icon, buttons);
}

std::optional<std::string> UiPort::askTextUntil(std::stop_token stop, const std::string& caption,
                                                const std::string& prompt) {
    if (stop.stop_requested()) return std::nullopt;
    return askText(caption, prompt);
}

MessageAnswer RecordingUi::messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                                      MessageButtons buttons) {
    std::lock_guard lock(mutex_);
    messages_.push_back({text, caption, icon, buttons});
    // One queue serves every messageBox call whatever its buttons: queuing Yes then Cancel answers
    // the next two questions with those, in that order.
    if (!answers_.empty()) {
        MessageAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // With the queue empty, a Yes/No question gets Yes and an OK/Cancel one gets Ok.
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

std::optional<std::string> RecordingUi::askText(const std::string& caption, const std::string& prompt) {
    std::lock_guard lock(mutex_);
    prompts_.push_back(caption + ": " + prompt);
    // An empty queue, or a queued nullopt, reads as a cancelled entry.
    if (texts_.empty()) return std::nullopt;
    auto t = texts_.front();
    texts_.pop_front();
    return t;
}

void RecordingUi::queueAnswer(MessageAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void RecordingUi::queueText(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    texts_.push_back(std::move(text));
}

std::vector<RecordingUi::Message> RecordingUi::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingUi::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

MessageAnswer NonInteractiveUi::messageBox(const std::string& text, const std::string& caption, MessageIcon,
                                           MessageButtons buttons) {
    std::lock_guard lock(mutex_);
    // The lock keeps lines from different threads whole; the icon is not used.
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

std::optional<std::string> NonInteractiveUi::askText(const std::string& caption, const std::string& prompt) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "[%s] %s (no answer: not interactive)\n", caption.c_str(), prompt.c_str());
    return std::nullopt;
}

}  // namespace nalor
