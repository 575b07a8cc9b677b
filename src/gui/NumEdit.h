#pragma once
// The one-value editor the hex dump opens over a cell: a line edit that takes only the digits of
// its base up to the digit limit, paints white on red while the value is out of range, and hands
// the keys that leave or steer it (Escape, Enter, Tab, arrows at the ends, Page Up/Down,
// Ctrl+H/D/B/O/A) to its owner as actions.
#include <QColor>
#include <QLineEdit>

#include "gui/NumEditValue.h"

namespace nalor::gui {

class NumEdit final : public QLineEdit {
    Q_OBJECT
public:
    enum ColourRole { kText = 0, kBackground = 1, kInvalidText = 2, kInvalidBackground = 3 };

    explicit NumEdit(QWidget* parent = nullptr);

    void setValue(uint32_t value, NumBase base, int rangeKind, uint32_t a = 0, uint32_t b = 0);
    // The shown text's value.
    uint32_t value() const { return rules_.valueOf(text()); }
    bool isValid() const { return valid_; }
    bool isChanged() const { return rules_.isChanged(text()); }
    const NumEditValue& rules() const { return rules_; }

    void setColour(int role, QColor colour, bool repaint = true);
    QColor colour(int role) const;
    void setDefaultColours(bool repaint = true);

    // Off: no actions are sent.
    void setNotify(bool on) { notify_ = on; }
    // Sends `action` unless it is unknown, or it is not cancel and the value is out of range.
    // Returns whether it was sent.
    bool sendAction(int action);

Q_SIGNALS:
    // `notification` is 0x466 cancel, 0x467 enter, 0x468 move or 0x469 change of base.
    void actionRequested(int action, unsigned value, int notification);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textUpdated();
    void applyColours();

    NumEditValue rules_;
    bool valid_ = true;
    bool notify_ = true;
    QColor colours_[4];
};

}  // namespace nalor::gui
