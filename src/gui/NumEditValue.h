#pragma once
// The one-value editor's rules without a window: the five bases, the range, the digit limit,
// the shown text, reading the text back, which typed characters are taken and which keys are
// actions for the owner. The hex dump's cells share the value texts.
#include <QChar>
#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>

namespace nalor::gui {

enum class NumBase { Decimal = 0, Hex = 1, Binary = 2, Octal = 3, Character = 4 };

// What a key asks of the owner; the hex dump's move codes use the same numbers.
enum NumAction : int {
    kActionCancel = 0,
    kActionEnter = 1,
    kActionFirst = 2,      // Ctrl+Home on the dump
    kActionLast = 3,       // Ctrl+End on the dump
    kActionRowStart = 4,   // Home on the dump, Ctrl+Home in the editor
    kActionRowEnd = 5,     // End on the dump, Ctrl+End in the editor
    kActionLeft = 6,
    kActionRight = 7,
    kActionUp = 8,
    kActionDown = 9,
    kActionNextField = 10,  // Tab
    kActionPrevField = 11,  // Shift+Tab
    kActionPageUp = 12,
    kActionPageDown = 13,
    kActionHex = 14,  // Ctrl+H
    kActionDec = 15,  // Ctrl+D
    kActionBin = 16,  // Ctrl+B
    kActionOct = 17,  // Ctrl+O
    kActionChar = 18,  // Ctrl+A
    kActionCount = 19,
};

// The notification an action travels as: 0x466 cancel, 0x467 enter, 0x468 move, 0x469 base.
int NumNotificationCode(int action);

// Characters the largest value of [0, maximum] needs in the base (1 for the character base).
int NumDigits(uint32_t maximum, NumBase base);

// The text of a value. Hex is upper case and zero-padded to `digits`; binary has `digits` bits
// with "-" between groups of eight counted from the least significant bit; the character base
// shows "." below 32.
QString FormatNumber(uint32_t value, NumBase base, int digits);

// The number a text holds: the unsigned number up to the first character that is not a digit of
// the base (binary skips "-"), or the first character's code (0 for an empty text).
uint32_t ParseNumber(const QString& text, NumBase base);

class NumEditValue {
public:
    // Range kind 0: [min(a, b), max(a, b)]; 1: [0, 255]; 2: [0, 0xFFFF]; others keep the range.
    // A value outside the range becomes the minimum. The text and the initial text are set.
    void setValue(uint32_t value, NumBase base, int rangeKind, uint32_t a = 0, uint32_t b = 0);

    NumBase base() const { return base_; }
    uint32_t minimum() const { return minimum_; }
    uint32_t maximum() const { return maximum_; }
    int digits() const { return digits_; }
    uint32_t value() const { return value_; }
    const QString& initialText() const { return initialText_; }
    // Letters typed are made upper case in every base but the character base.
    bool upperCase() const { return base_ != NumBase::Character; }

    uint32_t valueOf(const QString& text) const { return ParseNumber(text, base_); }
    bool isValid(const QString& text) const;
    bool isChanged(const QString& text) const { return text != initialText_; }

    // The character to insert for a typed one (upper-cased where the base wants it), or none
    // when it is refused. Control characters (below 32) always pass.
    std::optional<QChar> acceptChar(QChar typed, int textLength, bool hasSelection) const;

private:
    uint32_t value_ = 0;
    NumBase base_ = NumBase::Decimal;
    uint32_t minimum_ = 0;
    uint32_t maximum_ = 0xFFFFFFFFu;
    int digits_ = 10;
    QString initialText_;
};

// The action a key asks for, or -1 when the key keeps its editing meaning. `caret` and
// `textLength` say where the caret stands; Left and Right leave the editor only at the ends.
int NumEditActionForKey(int key, Qt::KeyboardModifiers modifiers, int caret, int textLength, bool hasSelection);

}  // namespace nalor::gui
