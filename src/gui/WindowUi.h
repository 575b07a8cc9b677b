#pragma once
// The window's answers to the station's questions. Questions from worker and scan threads are
// posted to the GUI thread and shown one at a time, window-modal, while the asking thread
// waits; a stop of the station ends the wait and closes the question's dialog. A question asked
// on the GUI thread itself is shown at once (in its own event loop) and returns its answer.
// Text questions are the serial number prompt.
#include <QDialog>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

#include "gui/SerialPrompt.h"
#include "platform/UiPort.h"

namespace nalor::gui {

class WindowUi final : public QObject, public UiPort {
    Q_OBJECT
public:
    explicit WindowUi(QObject* parent = nullptr);
    ~WindowUi() override;

    // The window the dialogs belong to; none before the window exists.
    void setDialogParent(QWidget* parent) { parent_ = parent; }
    // Where the serial prompt of a station port (from 1) puts its top-left corner.
    void setSerialPromptPlacer(std::function<QPoint(int port)> placer) { placer_ = std::move(placer); }
    // Replaces the refusal boxes of serial prompts (tests).
    void setSerialRefusalShower(SerialPrompt::RefusalShower shower) { refusal_ = std::move(shower); }

    // The dialog of the question shown now, or null; questions waiting behind it.
    QDialog* openPrompt() const { return dialog_; }
    size_t waitingPrompts() const { return queue_.size(); }

    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override;
    MessageAnswer messageBoxUntil(std::stop_token stop, const std::string& text, const std::string& caption,
                                  MessageIcon icon, MessageButtons buttons) override;
    std::optional<std::string> askTextUntil(std::stop_token stop, const std::string& caption,
                                            const std::string& prompt) override;

private:
    struct Request;
    // What a question's dialog ended with; nothing when it was closed unanswered.
    struct Answer {
        std::optional<MessageAnswer> button;
        std::optional<std::string> text;
    };

    Answer ask(std::stop_token stop, const std::shared_ptr<Request>& request);
    void enqueue(const std::shared_ptr<Request>& request);
    void showNext();
    void abandon(const std::shared_ptr<Request>& request);
    void finish(const std::shared_ptr<Request>& request, Answer answer);
    QDialog* makeDialog(Request& request);

    QPointer<QWidget> parent_;
    std::function<QPoint(int)> placer_;
    SerialPrompt::RefusalShower refusal_;
    std::deque<std::shared_ptr<Request>> queue_;
    std::shared_ptr<Request> showing_;
    QPointer<QDialog> dialog_;
};

}  // namespace nalor::gui
