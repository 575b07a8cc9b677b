/*
 * Turns the station's message requests into Qt message boxes and reads their answers back.
 * MakeMessageBox maps the platform icon and button kinds onto QMessageBox's own and leaves showing
 * the box to the caller. AnswerOf is called once the box has finished and maps the clicked
 * standard button back.
 */
#include "gui/MessageDialogs.h"

#include <QAbstractButton>

namespace nalor::gui {
namespace {

// Icon None, and any value the switch does not list, fall through to no icon.
QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Exclamation: return QMessageBox::Warning;
        case MessageIcon::Error: return QMessageBox::Critical;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Ok, and any kind the switch does not list, give a lone Ok button.
QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

}  // namespace

QMessageBox* MakeMessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageButtons buttons, QWidget* parent) {
    auto* box = new QMessageBox(IconOf(icon), QString::fromStdString(caption), QString::fromStdString(text),
                                ButtonsOf(buttons), parent);
    // Plain text, so the station's message is never read as rich text markup.
    box->setTextFormat(Qt::PlainText);
    return box;
}

MessageAnswer AnswerOf(const QMessageBox& box, MessageButtons buttons) {
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == nullptr) return UnansweredAnswer(buttons);
    // standardButton takes a non-const pointer; a clicked button that is none of the four standard
    // ones also gives the unanswered answer.
    switch (box.standardButton(const_cast<QAbstractButton*>(clicked))) {
        case QMessageBox::Ok: return MessageAnswer::Ok;
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        default: break;
    }
    return UnansweredAnswer(buttons);
}

}  // namespace nalor::gui
