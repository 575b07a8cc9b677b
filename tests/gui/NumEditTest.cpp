// The numeric editor: texts per base and range, reading them back, the digit limit, the valid
// colours and which keys reach the owner.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "gui/NumEdit.h"

namespace nalor::testing {
namespace {

using gui::NumBase;
using gui::NumEdit;
using gui::NumEditValue;

// Checks the numeric editor's value model and widget: NumEditValue turns a value, a base and a
// range into the text the editor shows, reads such text back and sets the digit count, while
// NumEditActionForKey decides which keys leave the editor as numbered actions and
// NumNotificationCode maps those actions to codes. NumEdit adds the typing limits, the
// white-on-red invalid look and the actionRequested signal, which carries the action, the value
// and the code as its arguments.
TEST(NumEditValue, ShowsEachBaseAndReadsItBack) {
    struct Case {
        uint32_t value;
        NumBase base;
        // Kind 0 takes the range from a and b in either order; kind 1 is 0..255 as the cases show;
        // kind 2 widens the text to four hex digits or two binary bytes.
        int rangeKind;
        uint32_t a, b;
        const char* text;
        uint32_t readBack;
    } cases[] = {
        {10, NumBase::Hex, 0, 0, 0xFF, "0A", 10},
        {0xABC, NumBase::Hex, 2, 0, 0, "0ABC", 0xABC},
        {300, NumBase::Decimal, 1, 0, 0, "0", 0},  // outside 0..255: the minimum
        {7, NumBase::Decimal, 0, 200, 5, "7", 7},  // a and b in any order
        {3, NumBase::Decimal, 0, 200, 5, "5", 5},  // below the minimum
        {258, NumBase::Binary, 2, 0, 0, "00000001-00000010", 258},
        {5, NumBase::Binary, 1, 0, 0, "00000101", 5},
        {64, NumBase::Octal, 1, 0, 0, "100", 64},
        {9, NumBase::Character, 1, 0, 0, ".", '.'},
        {65, NumBase::Character, 1, 0, 0, "A", 65},
    };
    for (const Case& c : cases) {
        NumEditValue v;
        v.setValue(c.value, c.base, c.rangeKind, c.a, c.b);
        // Each text is padded with leading zeros to the width the range needs: 10 in hex with
        // range 0..0xFF shows as 0A, and 258 in binary as two bytes joined by a dash.
        EXPECT_EQ(v.initialText(), QString::fromLatin1(c.text)) << c.value;
        // Reading the shown text back gives the stored value, which differs from the input when
        // the input was clamped: 300 reads back 0 and 3 reads back 5; a non-printable 9 shows as a
        // dot and reads back as the dot's own code.
        EXPECT_EQ(v.valueOf(v.initialText()), c.readBack) << c.text;
    }
}

TEST(NumEditValue, RangeKindsAboveTwoKeepTheRangeAndDigitsFollowTheMaximum) {
    NumEditValue v;
    // The maximum 0x103FF has five hex digits.
    v.setValue(0, NumBase::Hex, 0, 0x10, 0x103FF);
    EXPECT_EQ(v.digits(), 5);
    // Kind 7 keeps the range set before, 0x10..0x103FF; in decimal the maximum 66559 still needs
    // five digits, and 0x20 shows as 32.
    v.setValue(0x20, NumBase::Decimal, 7);
    EXPECT_EQ(v.minimum(), 0x10u);
    EXPECT_EQ(v.maximum(), 0x103FFu);
    EXPECT_EQ(v.digits(), 5);  // 66559
    EXPECT_EQ(v.initialText(), "32");
    // Reading stops at the first character that is not a digit of the base.
    EXPECT_EQ(gui::ParseNumber("12x9", NumBase::Decimal), 12u);
    // 9 is no octal digit, so only the 1 is read.
    EXPECT_EQ(gui::ParseNumber("19", NumBase::Octal), 1u);
    // An empty text reads as 0.
    EXPECT_EQ(gui::ParseNumber("", NumBase::Character), 0u);
}

TEST(NumEditValue, KeysThatLeaveTheEditor) {
    const auto none = Qt::NoModifier;
    const auto ctrl = Qt::ControlModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int caret, length;
        bool selection;
        // An action of -1 means the key stays in the editor; any other number is what the editor
        // reports to its owner.
        int action;
    } cases[] = {
        {Qt::Key_Escape, none, 1, 2, false, 0},
        {Qt::Key_Return, none, 1, 2, false, 1},
        {Qt::Key_Enter, none, 1, 2, false, 1},
        {Qt::Key_Tab, none, 1, 2, false, 10},
        {Qt::Key_Backtab, Qt::ShiftModifier, 1, 2, false, 11},
        {Qt::Key_Left, none, 0, 2, false, 6},
        {Qt::Key_Left, none, 0, 2, true, -1},  // collapses the selection first
        {Qt::Key_Left, none, 1, 2, false, -1},
        {Qt::Key_Left, ctrl, 1, 2, false, 6},
        {Qt::Key_Right, none, 2, 2, false, 7},
        {Qt::Key_Right, none, 1, 2, false, -1},
        {Qt::Key_Up, none, 1, 2, false, 8},
        {Qt::Key_Down, none, 1, 2, false, 9},
        {Qt::Key_PageUp, none, 1, 2, false, 12},
        {Qt::Key_PageDown, none, 1, 2, false, 13},
        {Qt::Key_Home, none, 1, 2, false, -1},
        {Qt::Key_Home, ctrl, 1, 2, false, 4},
        {Qt::Key_End, ctrl, 1, 2, false, 5},
        {Qt::Key_H, ctrl, 1, 2, false, 14},
        {Qt::Key_D, ctrl, 1, 2, false, 15},
        {Qt::Key_B, ctrl, 1, 2, false, 16},
        {Qt::Key_O, ctrl, 1, 2, false, 17},
        {Qt::Key_A, ctrl, 1, 2, false, 18},
        {Qt::Key_A, none, 1, 2, false, -1},
    };
    // Left leaves only at caret 0 with nothing selected, Right only at the end of the text, and
    // Ctrl turns Left, Home and End into leaving actions wherever the caret is.
    for (const Case& c : cases)
        EXPECT_EQ(gui::NumEditActionForKey(c.key, c.mods, c.caret, c.length, c.selection), c.action)
            << "key " << std::hex << c.key << " caret " << c.caret;
    EXPECT_EQ(gui::NumNotificationCode(0), 0x466);
    EXPECT_EQ(gui::NumNotificationCode(1), 0x467);
    EXPECT_EQ(gui::NumNotificationCode(13), 0x468);
    EXPECT_EQ(gui::NumNotificationCode(18), 0x469);
}

TEST(NumEdit, HexTakesTwoDigitsUpperCaseAndRefusesAThirdUnlessSelected) {
    NumEdit edit;
    // The range 0..0xFF fixes the width at two hex digits.
    edit.setValue(10, NumBase::Hex, 0, 0, 0xFF);
    EXPECT_EQ(edit.text(), "0A");
    edit.deselect();
    edit.end(false);
    // Both digit places are filled and nothing is selected, so the B is refused.
    QTest::keyClicks(&edit, "B");
    EXPECT_EQ(edit.text(), "0A");
    edit.selectAll();
    QTest::keyClicks(&edit, "fg1e");  // g is no hex digit; e is the refused third
    // f replaces the selection and is shown upper case, g is skipped as no hex digit, 1 fills the
    // second place, and e would be a third digit.
    EXPECT_EQ(edit.text(), "F1");
    EXPECT_EQ(edit.value(), 0xF1u);
    EXPECT_TRUE(edit.isChanged());
    // Selecting the second digit lets a typed digit replace it although the field is full.
    edit.setSelection(1, 1);
    QTest::keyClicks(&edit, "7");
    EXPECT_EQ(edit.text(), "F7");
}

TEST(NumEdit, CharacterBaseTakesAnyCharacterAsTyped) {
    NumEdit edit;
    // Kind 1 with the Character base: any typed character is taken, and its code becomes the
    // value.
    edit.setValue(65, NumBase::Character, 1);
    edit.selectAll();
    QTest::keyClicks(&edit, "q");
    EXPECT_EQ(edit.text(), "q");
    EXPECT_EQ(edit.value(), uint32_t('q'));
}

TEST(NumEdit, AnInvalidValueShowsWhiteOnRedAndOnlyEscapeLeaves) {
    NumEdit edit;
    QSignalSpy spy(&edit, &NumEdit::actionRequested);
    edit.setValue(50, NumBase::Decimal, 0, 0, 100);
    EXPECT_TRUE(edit.isValid());
    edit.selectAll();
    QTest::keyClicks(&edit, "200");
    // 200 is above the maximum 100, so the editor turns invalid as soon as it is typed.
    EXPECT_FALSE(edit.isValid());
    EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(255, 255, 255));
    for (int key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Up, Qt::Key_PageDown}) QTest::keyClick(&edit, Qt::Key(key));
    // While the value is invalid, Return, Tab, Up and PageDown emit nothing.
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(&edit, Qt::Key_Escape);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
    // The signal carries the action as argument 0 and its notification code as argument 2.
    EXPECT_EQ(spy.at(0).at(2).toInt(), 0x466);

    // Backspace turns 200 into 20, inside the range, so the normal colours return.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_TRUE(edit.isValid());
    EXPECT_NE(edit.palette().color(QPalette::Base), QColor(255, 0, 0));
    QTest::keyClick(&edit, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
    // The value argument is the number now in the field.
    EXPECT_EQ(spy.at(1).at(1).toUInt(), 20u);
    EXPECT_EQ(spy.at(1).at(2).toInt(), 0x467);

    edit.setNotify(false);
    QTest::keyClick(&edit, Qt::Key_Escape);
    // With notification off, Escape emits nothing.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(edit.sendAction(19));
}

}  // namespace
}  // namespace nalor::testing
