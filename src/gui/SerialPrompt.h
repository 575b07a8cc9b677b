#pragma once
// The serial number prompt: one entry of at most 20 characters and only OK. Escape and the
// close button do nothing; an empty entry or an illegal character is refused with its message
// and the focus goes back to the entry. A bar-code reader types the serial and presses Enter.
#include <QDialog>
#include <QLineEdit>
#include <functional>

namespace nalor::gui {

class SerialPrompt final : public QDialog {
    Q_OBJECT
public:
    // Shows a refusal; the default runs an information box with the caption
    // "Input Serial Number".
    using RefusalShower = std::function<void(QWidget* parent, const QString& text)>;

    SerialPrompt(const QString& caption, const QString& prompt, QWidget* parent = nullptr);

    QString entry() const { return entry_->text(); }
    QLineEdit* entryField() const { return entry_; }
    void setRefusalShower(RefusalShower shower) { showRefusal_ = std::move(shower); }
    // Ends the prompt without an answer (the station stops).
    void abandon() { QDialog::done(QDialog::Rejected); }

    void accept() override;
    void reject() override {}

private:
    QLineEdit* entry_;
    RefusalShower showRefusal_;
};

// The station port (from 1) named at the end of a serial prompt's caption, 0 when none.
int PortOfSerialCaption(const QString& caption);

}  // namespace nalor::gui
