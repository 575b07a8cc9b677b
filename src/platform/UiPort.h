#pragma once
// What the station logic asks of a person: message boxes and text prompts. The GUI answers with
// dialogs, the CLI with the terminal or scripted answers, tests with recorded answers. Calls may
// come from any worker thread; an implementation serialises them as it needs.
//
// A running station asks through the ...Until forms with its stop token, so that stopping ends
// a question nobody answers. A front end whose questions wait for a person overrides them and
// waits with a PromptAnswer, e.g. a window that shows its dialogs on its own thread:
//
//     auto answer = std::make_shared<PromptAnswer<MessageAnswer>>();
//     (post the dialog to the window's thread; when it closes: answer->give(result))
//     return answer->wait(stop).value_or(UnansweredAnswer(buttons));
//
// (and closes the dialog itself when the wait ended without an answer, e.g. from a
// std::stop_callback on the same token).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace nalor {

enum class MessageIcon { None, Information, Exclamation, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// What a question nobody answered gives: OK, Cancel of OK/Cancel, No of Yes/No.
MessageAnswer UnansweredAnswer(MessageButtons buttons);

class UiPort {
public:
    virtual ~UiPort() = default;
    // Modal: returns when the person has answered; stops only the calling thread.
    virtual MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                                     MessageButtons buttons = MessageButtons::Ok) = 0;
    // A one-line entry; nullopt when cancelled.
    virtual std::optional<std::string> askText(const std::string& caption, const std::string& prompt) = 0;

    // The same questions, ended by stop: once a stop is requested, an open question returns at
    // once as unanswered (UnansweredAnswer, no text), and one asked later returns so without
    // being shown. The defaults check stop and then ask as above, which suits a front end whose
    // questions return at once; one whose questions wait for a person overrides both.
    virtual MessageAnswer messageBoxUntil(std::stop_token stop, const std::string& text, const std::string& caption,
                                          MessageIcon icon, MessageButtons buttons);
    virtual std::optional<std::string> askTextUntil(std::stop_token stop, const std::string& caption,
                                                    const std::string& prompt);
};

// The answer to one question that another thread (a window's) gives while the asking thread
// waits for it. Shared (std::shared_ptr) between the two when the answer may come after the
// asking thread has gone.
template <typename T>
class PromptAnswer {
public:
    // The answering thread: the first answer counts, later ones are dropped.
    void give(T value) {
        std::lock_guard lock(mutex_);
        if (value_) return;
        value_ = std::move(value);
        answered_.notify_all();
    }

    // The asking thread: waits for the answer; nullopt when stop was requested before it came.
    std::optional<T> wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!answered_.wait(lock, stop, [this] { return value_.has_value(); })) return std::nullopt;
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any answered_;
    std::optional<T> value_;
};

// Records every message and hands out scripted answers (default: OK / Yes, and no text).
class RecordingUi final : public UiPort {
public:
    struct Message {
        std::string text;
        std::string caption;
        MessageIcon icon;
        MessageButtons buttons;
    };
    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override;

    void queueAnswer(MessageAnswer answer);
    void queueText(std::optional<std::string> text);
    std::vector<Message> messages() const;
    std::vector<std::string> prompts() const;

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<std::string> prompts_;
    std::deque<MessageAnswer> answers_;
    std::deque<std::optional<std::string>> texts_;
};

// Prints messages to stderr and never waits for an answer: the default answer is taken
// (OK, or No for a Yes/No question), and prompts get no text.
class NonInteractiveUi final : public UiPort {
public:
    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override;

private:
    std::mutex mutex_;
};

}  // namespace nalor
