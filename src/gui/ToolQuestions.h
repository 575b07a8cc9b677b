#pragma once
// The SSD Info dialog's answers to the tools' questions: an operation on a worker asks, the
// message box opens over the dialog on the window's thread, and the worker waits for the answer.
// Yes/No boxes have No as their default button. Closing the dialog ends an open question
// unanswered (abandon()).
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <stop_token>

#include "platform/UiPort.h"

namespace nalor::gui {

class ToolQuestions final : public QObject, public UiPort {
    Q_OBJECT
public:
    // Boxes open over owner.
    explicit ToolQuestions(QWidget* owner);
    ~ToolQuestions() override;

    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override;
    MessageAnswer messageBoxUntil(std::stop_token stop, const std::string& text, const std::string& caption,
                                  MessageIcon icon, MessageButtons buttons) override;
    std::optional<std::string> askTextUntil(std::stop_token stop, const std::string& caption,
                                            const std::string& prompt) override;

    // Ends the open question and every later one unanswered.
    void abandon();
    // The box shown now, or null.
    QMessageBox* openBox() const { return open_; }

private:
    QWidget* owner_;
    std::stop_source abandoned_;
    QPointer<QMessageBox> open_;
};

}  // namespace nalor::gui
