/*
 * Wraps the NumEditValue rules in a line edit. setValue loads the range, base and text, and each
 * text change re-checks the range and repaints in the normal or invalid colours. Keys are sorted
 * into owner actions, filtered characters or plain editing. Actions leave through actionRequested,
 * carrying the value parsed from the current text and the action's notification code.
 */
#include "gui/NumEdit.h"

#include <QKeyEvent>
#include <QPalette>

namespace nalor::gui {

NumEdit::NumEdit(QWidget* parent) : QLineEdit(parent) {
    // No repaint here: valid_ starts true, and the colours are painted once text is set.
    setDefaultColours(false);
    connect(this, &QLineEdit::textChanged, this, [this] { textUpdated(); });
}

void NumEdit::setValue(uint32_t value, NumBase base, int rangeKind, uint32_t a, uint32_t b) {
    rules_.setValue(value, base, rangeKind, a, b);
    setText(rules_.initialText());
    // Called directly because setText emits textChanged only when the text differs, yet a new
    // range can change whether the same text is valid.
    textUpdated();
}

void NumEdit::setColour(int role, QColor colour, bool repaint) {
    // Roles outside 0 to 3 would index past colours_, so they are ignored.
    if (role < 0 || role > 3) return;
    colours_[role] = colour;
    if (repaint) applyColours();
}

QColor NumEdit::colour(int role) const { return role >= 0 && role <= 3 ? colours_[role] : QColor(); }

void NumEdit::setDefaultColours(bool repaint) {
    const QPalette system;
    colours_[kText] = system.color(QPalette::Text);
    colours_[kBackground] = system.color(QPalette::Base);
    colours_[kInvalidText] = QColor(255, 255, 255);
    colours_[kInvalidBackground] = QColor(255, 0, 0);
    if (repaint) applyColours();
}

void NumEdit::textUpdated() {
    valid_ = rules_.isValid(text());
    applyColours();
}

void NumEdit::applyColours() {
    QPalette p = palette();
    p.setColor(QPalette::Text, colours_[valid_ ? kText : kInvalidText]);
    p.setColor(QPalette::Base, colours_[valid_ ? kBackground : kInvalidBackground]);
    setPalette(p);
}

bool NumEdit::sendAction(int action) {
    if (action < 0 || action >= kActionCount) return false;
    // Cancel is sent even from an out-of-range value, so the owner can always back out.
    if (action != kActionCancel && !rules_.isValid(text())) return false;
    if (!notify_) return false;
    Q_EMIT actionRequested(action, value(), NumNotificationCode(action));
    return true;
}

bool NumEdit::event(QEvent* event) {
    // Tab and Shift+Tab are actions here, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        // QWidget::event would use Tab for a focus move before keyPressEvent sees it, so the key
        // is routed there from here.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void NumEdit::keyPressEvent(QKeyEvent* event) {
    const int action = NumEditActionForKey(event->key(), event->modifiers(), cursorPosition(), int(text().size()),
                                           hasSelectedText());
    if (action >= 0) {
        event->accept();
        sendAction(action);  // may close this editor: nothing of it is used afterwards
        return;
    }
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    // For a single printable character typed without Ctrl, Meta or Alt, a refused one is still
    // accepted so QLineEdit never inserts it, and a taken one replaces any selection through
    // insert.
    if (typed.size() == 1 && !command && typed.at(0).unicode() >= 32) {
        const std::optional<QChar> c = rules_.acceptChar(typed.at(0), int(text().size()), hasSelectedText());
        if (c) insert(QString(*c));
        event->accept();
        return;
    }
    // Backspace, Delete, caret moves inside the text and shortcuts such as Ctrl+C keep QLineEdit's
    // handling.
    QLineEdit::keyPressEvent(event);
}

}  // namespace nalor::gui
