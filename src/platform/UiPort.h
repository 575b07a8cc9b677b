#pragma once
// What the station logic asks of a person: message boxes and text prompts. The GUI answers with
// dialogs, the CLI with the terminal or scripted answers, tests with recorded answers. Calls may
// come from any worker thread; an implementation serialises them as it needs.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nalor {

enum class MessageIcon { None, Information, Exclamation, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class UiPort {
public:
    virtual ~UiPort() = default;
    // Modal: returns when the person has answered; stops only the calling thread.
    virtual MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                                     MessageButtons buttons = MessageButtons::Ok) = 0;
    // A one-line entry; nullopt when cancelled.
    virtual std::optional<std::string> askText(const std::string& caption, const std::string& prompt) = 0;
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
