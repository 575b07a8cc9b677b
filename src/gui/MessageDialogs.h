#pragma once
// Message boxes of the station's questions: caption, text, icon and buttons as the UiPort asks.
#include <QMessageBox>
#include <string>

#include "platform/UiPort.h"

namespace nalor::gui {

// A message box not yet shown; the caller opens or runs it.
QMessageBox* MakeMessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageButtons buttons, QWidget* parent);
// The answer of a finished box (QDialog::finished's result); a box closed without a button
// gives the unanswered answer.
MessageAnswer AnswerOf(const QMessageBox& box, MessageButtons buttons);

}  // namespace nalor::gui
