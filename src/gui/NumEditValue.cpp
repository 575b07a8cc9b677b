/*
 * Holds the editor's number rules as free functions and a small value object. A base gives a
 * radix, the range maximum gives the digit limit, FormatNumber makes the shown text and
 * ParseNumber reads a text back. NumEditValue::setValue fixes the range, base, digit limit and
 * initial text together, and isValid, isChanged and acceptChar judge later texts against them.
 * NumEditActionForKey decides which keys belong to the owner rather than to the text.
 */
#include "gui/NumEditValue.h"

#include <algorithm>

namespace nalor::gui {

int NumNotificationCode(int action) {
    if (action == kActionCancel) return 0x466;
    if (action == kActionEnter) return 0x467;
    // After cancel and enter, actions 2 to 13 (the moves up to Page Down) share one code, and 14
    // to 18, the base changes, share the last.
    if (action <= kActionPageDown) return 0x468;
    return 0x469;
}

namespace {

int Radix(NumBase base) {
    switch (base) {
        case NumBase::Hex: return 16;
        case NumBase::Binary: return 2;
        case NumBase::Octal: return 8;
        // Decimal takes radix 10; both callers here handle the character base before asking.
        default: return 10;
    }
}

}  // namespace

int NumDigits(uint32_t maximum, NumBase base) {
    if (base == NumBase::Character) return 1;
    const uint32_t radix = uint32_t(Radix(base));
    int digits = 1;
    // One digit is added per division until the quotient runs out. For example, 0xFFFF in hex
    // gives 0xFFF, 0xFF, 0xF, then 0, which is 4 digits, and 255 in decimal gives 3.
    for (uint32_t rest = maximum / radix; rest != 0; rest /= radix) ++digits;
    return digits;
}

QString FormatNumber(uint32_t value, NumBase base, int digits) {
    switch (base) {
        case NumBase::Hex:
            return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
        case NumBase::Binary: {
            QString text;
            text.reserve(digits + digits / 8);
            for (int bit = digits - 1; bit >= 0; --bit) {
                text.append(bit < 32 && ((value >> bit) & 1u) ? u'1' : u'0');
                // A dash follows every eighth bit counted from bit 0, never the last bit: 16
                // digits of 0x1234 give 00010010-00110100.
                if (bit > 0 && bit % 8 == 0) text.append(u'-');
            }
            return text;
        }
        // Octal and decimal ignore `digits` and are not padded.
        case NumBase::Octal: return QString::number(value, 8);
        case NumBase::Character:
            // Above 31, the character of the value's low 16 bits is shown.
            return value < 32 ? QStringLiteral(".") : QString(QChar(char16_t(value & 0xFFFFu)));
        case NumBase::Decimal: break;
    }
    return QString::number(value);
}

uint32_t ParseNumber(const QString& text, NumBase base) {
    if (base == NumBase::Character) return text.isEmpty() ? 0u : text.at(0).unicode();
    const uint32_t radix = uint32_t(Radix(base));
    uint32_t value = 0;
    for (QChar c : text) {
        if (base == NumBase::Binary && c == u'-') continue;
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= '0' && u <= '9') digit = u - '0';
        else if (u >= 'A' && u <= 'F') digit = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f') digit = u - 'a' + 10;
        // Parsing stops at the first character outside the base, so "1G" in hex reads as 1.
        if (digit < 0 || uint32_t(digit) >= radix) break;
        value = value * radix + uint32_t(digit);  // wraps like the 32-bit field it lands in
    }
    return value;
}

void NumEditValue::setValue(uint32_t value, NumBase base, int rangeKind, uint32_t a, uint32_t b) {
    switch (rangeKind) {
        case 0:
            // Kind 0 accepts the bounds in either order: a=10, b=3 gives [3, 10].
            minimum_ = std::min(a, b);
            maximum_ = std::max(a, b);
            break;
        case 1:
            minimum_ = 0;
            maximum_ = 0xFF;
            break;
        case 2:
            minimum_ = 0;
            maximum_ = 0xFFFF;
            break;
        default: break;
    }
    // An out-of-range starting value is replaced by the minimum: 20 in [3, 10] becomes 3.
    if (value < minimum_ || value > maximum_) value = minimum_;
    value_ = value;
    base_ = base;
    // The digit limit follows the maximum, not the value, so hex text is padded to the width of
    // the largest value in range.
    digits_ = NumDigits(maximum_, base);
    initialText_ = FormatNumber(value, base, digits_);
}

bool NumEditValue::isValid(const QString& text) const {
    const uint32_t v = valueOf(text);
    return minimum_ <= v && v <= maximum_;
}

std::optional<QChar> NumEditValue::acceptChar(QChar typed, int textLength, bool hasSelection) const {
    // Control characters skip the length and base checks.
    if (typed.unicode() < 32) return typed;
    // At the digit limit, only a selection, which the typed character replaces, makes room.
    if (textLength >= digits_ && !hasSelection) return std::nullopt;
    const QChar c = upperCase() && typed >= u'a' && typed <= u'z' ? typed.toUpper() : typed;
    const char16_t u = c.unicode();
    switch (base_) {
        case NumBase::Decimal: return u >= '0' && u <= '9' ? std::optional<QChar>(c) : std::nullopt;
        case NumBase::Hex:
            return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') ? std::optional<QChar>(c) : std::nullopt;
        case NumBase::Binary: return u == '0' || u == '1' ? std::optional<QChar>(c) : std::nullopt;
        case NumBase::Octal: return u >= '0' && u <= '7' ? std::optional<QChar>(c) : std::nullopt;
        case NumBase::Character: return c;
    }
    return std::nullopt;
}

int NumEditActionForKey(int key, Qt::KeyboardModifiers modifiers, int caret, int textLength, bool hasSelection) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
        case Qt::Key_Escape: return kActionCancel;
        case Qt::Key_Return:
        case Qt::Key_Enter: return kActionEnter;
        case Qt::Key_Backtab: return kActionPrevField;
        case Qt::Key_Tab: return modifiers.testFlag(Qt::ShiftModifier) ? kActionPrevField : kActionNextField;
        case Qt::Key_PageUp: return kActionPageUp;
        case Qt::Key_PageDown: return kActionPageDown;
        case Qt::Key_Up: return kActionUp;
        case Qt::Key_Down: return kActionDown;
        case Qt::Key_Home: return ctrl ? kActionRowStart : -1;
        case Qt::Key_End: return ctrl ? kActionRowEnd : -1;
        // Plain Left and Right leave the editor only from the matching end of the text with
        // nothing selected; otherwise they move the caret.
        case Qt::Key_Left: return ctrl || (caret == 0 && !hasSelection) ? kActionLeft : -1;
        case Qt::Key_Right: return ctrl || (caret == textLength && !hasSelection) ? kActionRight : -1;
        default: break;
    }
    // Letter keys become actions only with Ctrl; the first switch has already taken Home, End and
    // the arrows.
    if (!ctrl) return -1;
    switch (key) {
        case Qt::Key_H: return kActionHex;
        case Qt::Key_D: return kActionDec;
        case Qt::Key_B: return kActionBin;
        case Qt::Key_O: return kActionOct;
        case Qt::Key_A: return kActionChar;
        default: return -1;
    }
}

}  // namespace nalor::gui
