/*
 * Builds the serial dialog and lets it close only through a passing ValidateSerialEntry. OK and
 * Enter both reach accept, which on failure shows the check's message through the replaceable
 * refusal shower and keeps the dialog open. PortOfSerialCaption reads a trailing port number from
 * a caption.
 */
#include "gui/SerialPrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "config/SerialNumbers.h"

namespace nalor::gui {

SerialPrompt::SerialPrompt(const QString& caption, const QString& prompt, QWidget* parent)
    : QDialog(parent), entry_(new QLineEdit(this)) {
    setWindowTitle(caption);
    setObjectName(QStringLiteral("serialPrompt"));
    // No close button in the title bar: the prompt ends only with a valid serial.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(prompt, this);
    layout->addWidget(label);
    entry_->setMaxLength(int(kSerialMaxLength));
    entry_->setMinimumWidth(260);
    layout->addWidget(entry_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // OK is the default button, so the Enter a bar-code reader sends after the serial triggers
    // accept.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &SerialPrompt::accept);
    layout->addWidget(buttons);
    entry_->setFocus();
    // The default refusal is a modal information box; setRefusalShower replaces it.
    showRefusal_ = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QString::fromLatin1(kSerialEntryCaption), text);
    };
}

void SerialPrompt::accept() {
    const SerialEntryCheck check = ValidateSerialEntry(entry_->text().toStdString());
    if (!check.ok) {
        showRefusal_(this, QString::fromStdString(check.message));
        // Focus returns to the entry so the next scan types straight into it.
        entry_->setFocus();
        return;
    }
    QDialog::accept();
}

int PortOfSerialCaption(const QString& caption) {
    // The number must end the caption: "Serial Port 3" gives 3, "Port 3 (spare)" gives 0. Being
    // static, the pattern is built once.
    static const QRegularExpression tail(QStringLiteral("Port (\\d+)$"));
    const QRegularExpressionMatch m = tail.match(caption);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

}  // namespace nalor::gui
