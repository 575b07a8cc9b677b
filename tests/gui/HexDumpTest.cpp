// The hex dump: address width, colours of changed values, edits reported and never written,
// the address field, moves at the ends, layouts too narrow for an element, mouse selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <numeric>
#include <vector>

#include "gui/HexDump.h"

namespace nalor::testing {
namespace {

using gui::DumpKind;
using gui::HexDump;
using gui::HexDumpModel;

// Byte i holds i mod 256, so element 0x43 holds 'C'.
std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

// The address column is as wide as the highest address needs, with at least 4 hex digits; 1024
// bytes at 0x10000 end at 0x103FF and need 5.
TEST(HexDumpModel, AddressWidthGrowsWithTheHighestAddress) {
    struct Case {
        size_t size;
        qint64 offset;
        uint32_t styles;
        int chars;
    } cases[] = {
        {1024, 0, gui::kDefaultHexDumpStyles, 4},
        {1024, 0x10000, gui::kDefaultHexDumpStyles, 5},
        {65536, 0, gui::kDefaultHexDumpStyles, 4},      // highest 0xFFFF
        {65537, 0, gui::kDefaultHexDumpStyles, 5},      // highest 0x10000
        {65536, 0, gui::kWordElements, 4},             // 32768 elements
        {1024, 0xFFFC00, gui::kDefaultHexDumpStyles, 6},  // highest 0xFFFFFF
        {1024, -5, gui::kDefaultHexDumpStyles, 4},      // a negative offset is 0
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.size);
        HexDumpModel m;
        m.setStyles(c.styles);
        m.setData(data.data(), nullptr, data.size());
        m.setAddressOffset(c.offset);
        EXPECT_EQ(m.addressChars(), c.chars) << c.size << " bytes at " << c.offset;
        // The address cell's text has exactly that many characters.
        EXPECT_EQ(m.cellText(DumpKind::Address, 0).size(), c.chars);
    }
}

// Two bytes make one 16-bit element, high byte first by default: 0x12, 0x34 gives 0x1234, and
// 0x01, 0x02 gives 258, octal 402, binary two hyphenated bytes.
TEST(HexDumpModel, SixteenBitElementsInBothByteOrders) {
    const uint8_t bytes[] = {0x12, 0x34, 0x01, 0x02, 0xFF};
    HexDumpModel m;
    m.setStyles(gui::kDefaultHexDumpStyles | gui::kWordElements | gui::kColDec | gui::kColBin | gui::kColOct);
    m.setData(bytes, nullptr, sizeof bytes);
    EXPECT_EQ(m.count(), 2);  // the odd byte is no element
    EXPECT_EQ(m.value(0), 0x1234u);
    EXPECT_EQ(m.cellText(DumpKind::Hex, 0), "1234");
    EXPECT_EQ(m.cellText(DumpKind::Dec, 1), "  258");
    EXPECT_EQ(m.cellText(DumpKind::Bin, 1), "00000001-00000010");
    EXPECT_EQ(m.cellText(DumpKind::Oct, 1), "   402");
    // With the low byte first, the same bytes give 0x3412 and 0x0201.
    m.setStyles(m.styles() | gui::kLowByteFirst);
    EXPECT_EQ(m.value(0), 0x3412u);
    EXPECT_EQ(m.cellText(DumpKind::Hex, 1), "0201");
}

// 100 elements, 16 per row, 4 rows shown: the last row holds 96 to 99.
TEST(HexDumpModel, MovesAtTheEnds) {
    // With 4 rows of 16 shown, top can be at most 48, the row whose view ends with row 96.
    std::vector<uint8_t> data(100);
    // Worked cases: Down from 50 reaches 66 in row 64, one row below a view of rows 0 to 48, so
    // top scrolls by one row to 16. Page Down from 20 reaches 84, and top moves only far enough to
    // show row 80, which is 32. A move past either end keeps the selection and its column, as 20
    // to 4 on Page Up shows, yet still scrolls.
    struct Case {
        const char* what;
        qsizetype selection, top;
        int code;
        qsizetype newSelection, newTop;
    } cases[] = {
        {"Down in the last row", 98, 48, gui::kActionDown, 98, 48},
        {"Down in the last row, scrolled away", 98, 0, gui::kActionDown, 98, 48},
        {"Down over the short last row", 85, 16, gui::kActionDown, 85, 48},
        {"Down inside", 20, 0, gui::kActionDown, 36, 0},
        {"Down to the row below the view", 50, 0, gui::kActionDown, 66, 16},
        {"Up in the first row", 3, 32, gui::kActionUp, 3, 0},
        {"Left at element 0", 0, 0, gui::kActionLeft, 0, 0},
        {"Right at the last element", 99, 48, gui::kActionRight, 99, 48},
        {"Page Up past element 0", 20, 0, gui::kActionPageUp, 4, 0},
        {"Page Down", 20, 0, gui::kActionPageDown, 84, 32},
        {"Page Down past the end", 50, 0, gui::kActionPageDown, 50, 48},
        {"Ctrl+End", 5, 0, gui::kActionLast, 99, 48},
        {"Ctrl+Home", 99, 48, gui::kActionFirst, 0, 0},
        {"End of the short last row", 97, 48, gui::kActionRowEnd, 99, 48},
        {"Home", 21, 0, gui::kActionRowStart, 16, 0},
    };
    for (const Case& c : cases) {
        HexDumpModel m;
        m.setData(data.data(), nullptr, data.size());
        m.setView(16, 4);
        m.select(c.selection, c.selection);
        // The assert confirms setTop kept the asked top, so each case starts from the intended
        // view.
        m.setTop(c.top);
        ASSERT_EQ(m.top(), c.top) << c.what;
        m.move(c.code);
        EXPECT_EQ(m.selectionStart(), c.newSelection) << c.what;
        EXPECT_EQ(m.top(), c.newTop) << c.what;
    }
}

// The reference starts as a copy of the data, so a byte differs from it only when a test changes
// it; the widget is shown, active and focused so that key clicks reach it.
class HexDumpWidget : public ::testing::Test {
protected:
    void SetUp() override {
        data = Counting(1024);
        reference = data;
        dump.resize(560, 320);
        dump.setData(data.data(), reference.data(), data.size());
        dump.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dump));
        QApplication::setActiveWindow(&dump);
        dump.setFocus();
    }

    // The centre of an element's cell in a column.
    QPoint CellCentre(DumpKind kind, qsizetype element) const {
        // Cell rectangles depend on the current top row, so the model's top is passed.
        return dump.layoutInfo().elementRect(kind, element, dump.model().top()).center();
    }

    std::vector<uint8_t> data;
    std::vector<uint8_t> reference;
    HexDump dump;
};

// A byte that differs from the reference gets red text; its neighbours keep the normal value
// colour.
TEST_F(HexDumpWidget, ChangedBytesAreRedInTheHexAndCharacterColumns) {
    data[0x43] = 'Z';  // was 'C'
    dump.update();
    EXPECT_EQ(dump.cellLook(0x43).text, QColor(255, 0, 0));
    EXPECT_EQ(dump.cellLook(0x42).text, dump.colour(gui::kValueText));
    EXPECT_NE(dump.colour(gui::kValueText), QColor(255, 0, 0));

    // The painted image is checked too, so the red must actually be drawn, in both the hex and the
    // character columns.
    const QImage picture = dump.grab().toImage();
    const auto redIn = [&](DumpKind kind, qsizetype element) {
        const QRect cell = dump.layoutInfo().elementRect(kind, element, dump.model().top());
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (const QColor c = picture.pixelColor(x, y); c.red() > 200 && c.green() < 90 && c.blue() < 90)
                    return true;  // red, or red blended into the background at a glyph's edge
        return false;
    };
    EXPECT_TRUE(redIn(DumpKind::Hex, 0x43));
    EXPECT_TRUE(redIn(DumpKind::Char, 0x43));
    EXPECT_FALSE(redIn(DumpKind::Hex, 0x42));
    EXPECT_FALSE(redIn(DumpKind::Char, 0x42));
}

// Return opens an editor on the selected element's hex cell. A valueEdited signal with element and
// value is sent only when the typed value differs from the shown one, and the data buffer is never
// written.
TEST_F(HexDumpWidget, AnEditIsReportedOnlyWhenTheValueChangesAndTheBufferIsLeftAlone) {
    QSignalSpy edited(&dump, &HexDump::valueEdited);
    struct Case {
        uint8_t shown;
        const char* typed;
        int signals;
    } cases[] = {{0x12, "ff", 1}, {0xFF, "FF", 0}, {0x0A, "a", 0}};
    for (const Case& c : cases) {
        edited.clear();
        data[5] = c.shown;
        dump.setSelection(5, 5);
        QTest::keyClick(&dump, Qt::Key_Return);
        ASSERT_NE(dump.editor(), nullptr);
        EXPECT_EQ(dump.editedField(), gui::ColumnFieldOf(DumpKind::Hex));
        EXPECT_EQ(dump.editedElement(), 5);
        QTest::keyClicks(dump.editor(), c.typed);
        QTest::keyClick(dump.editor(), Qt::Key_Return);
        EXPECT_EQ(dump.editor(), nullptr);
        ASSERT_EQ(edited.count(), c.signals) << c.typed;
        if (c.signals) {
            EXPECT_EQ(edited.at(0).at(0).value<qsizetype>(), 5);
            EXPECT_EQ(edited.at(0).at(1).toUInt(), 255u);
        }
        EXPECT_EQ(data[5], c.shown);
    }
}

TEST_F(HexDumpWidget, DoubleClickEditsTheCellAndTabWalksTheColumns) {
    QSignalSpy edited(&dump, &HexDump::valueEdited);
    // A double-click selects the element under the pointer and opens its hex cell at once.
    QTest::mouseDClick(&dump, Qt::LeftButton, Qt::NoModifier, CellCentre(DumpKind::Hex, 7));
    ASSERT_NE(dump.editor(), nullptr);
    EXPECT_EQ(dump.model().selectionStart(), 7);
    EXPECT_EQ(dump.editedElement(), 7);
    // Default columns: hexadecimal and character; Tab goes on to the character and wraps back.
    QTest::keyClick(dump.editor(), Qt::Key_Tab);
    EXPECT_EQ(dump.editedField(), gui::ColumnFieldOf(DumpKind::Char));
    QTest::keyClick(dump.editor(), Qt::Key_Tab);
    EXPECT_EQ(dump.editedField(), gui::ColumnFieldOf(DumpKind::Hex));
    // A move accepts and reopens on the next element.
    QTest::keyClicks(dump.editor(), "80");
    // Down accepts the typed 0x80 for element 7, then reopens the editor one row lower, on element
    // 7 plus elements per row.
    QTest::keyClick(dump.editor(), Qt::Key_Down);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).value<qsizetype>(), 7);
    EXPECT_EQ(edited.at(0).at(1).toUInt(), 0x80u);
    ASSERT_NE(dump.editor(), nullptr);
    EXPECT_EQ(dump.editedElement(), 7 + dump.model().elementsPerRow());
    // Ctrl+B switches to the edit bar's binary field on the same element.
    QTest::keyClick(dump.editor(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_NE(dump.editor(), nullptr);
    EXPECT_EQ(dump.editedField(), gui::BarFieldOf(DumpKind::Bin));
    // The binary field shows the new element's byte as 8 binary digits.
    EXPECT_EQ(dump.editor()->text(), gui::FormatNumber(data[size_t(dump.editedElement())], gui::NumBase::Binary, 8));
    // Escape closes the editor with no signal.
    QTest::keyClick(dump.editor(), Qt::Key_Escape);
    EXPECT_EQ(dump.editor(), nullptr);
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(HexDumpWidget, TheAddressFieldSelectsAndScrollsWithoutAnEdit) {
    QSignalSpy edited(&dump, &HexDump::valueEdited);
    QSignalSpy top(&dump, &HexDump::topChanged);
    // The address field of the edit bar, not a row's address cell.
    const QRect field = dump.layoutInfo().barField(DumpKind::Address)->valueRect;
    QTest::mouseDClick(&dump, Qt::LeftButton, Qt::NoModifier, field.center());
    ASSERT_NE(dump.editor(), nullptr);
    EXPECT_EQ(dump.editedField(), gui::BarFieldOf(DumpKind::Address));
    // The address is typed in hexadecimal: 200 is 512.
    QTest::keyClicks(dump.editor(), "200");
    // Moves are ignored while an address is edited.
    QTest::keyClick(dump.editor(), Qt::Key_Down);
    ASSERT_NE(dump.editor(), nullptr);
    QTest::keyClick(dump.editor(), Qt::Key_Return);
    // Accepting the address selects element 512 and scrolls it into view, with one topChanged
    // signal and the scroll bar following.
    EXPECT_EQ(dump.model().selectionStart(), 512);
    EXPECT_FALSE(dump.layoutInfo().elementRect(DumpKind::Hex, 512, dump.model().top()).isEmpty());
    EXPECT_GT(dump.model().top(), 0);
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(top.at(0).at(0).value<qsizetype>(), dump.model().top());
    EXPECT_EQ(dump.scrollBar()->value(), dump.model().scrollPosition());
    EXPECT_EQ(edited.count(), 0);
}

// When read-only, Return and a double-click on a value open nothing, but a row's address can still
// be edited.
TEST_F(HexDumpWidget, ReadOnlyEditsOnlyTheAddress) {
    dump.setReadOnly(true);
    QTest::keyClick(&dump, Qt::Key_Return);
    EXPECT_EQ(dump.editor(), nullptr);
    QTest::mouseDClick(&dump, Qt::LeftButton, Qt::NoModifier, CellCentre(DumpKind::Hex, 3));
    EXPECT_EQ(dump.editor(), nullptr);
    const int perRow = dump.model().elementsPerRow();
    QTest::mouseDClick(&dump, Qt::LeftButton, Qt::NoModifier, CellCentre(DumpKind::Address, perRow));
    ASSERT_NE(dump.editor(), nullptr);
    EXPECT_EQ(dump.editedField(), gui::ColumnFieldOf(DumpKind::Address));
    // The address editor starts with the row's first element in upper-case hex, zero-padded to at
    // least three digits.
    EXPECT_EQ(dump.editor()->text(), QString::number(perRow, 16).toUpper().rightJustified(3, u'0'));
}

// Disabling closes an open editor and greys every value with the palette's Dark colour, changed
// ones included.
TEST_F(HexDumpWidget, DisablingClosesTheEditorAndGreysTheValues) {
    // Byte 2 differs from its reference after this, yet below it is grey like byte 1.
    data[2] = 0;
    ASSERT_TRUE(dump.openEditor(1, gui::ColumnFieldOf(DumpKind::Hex)));
    dump.setEnabled(false);
    EXPECT_EQ(dump.editor(), nullptr);
    EXPECT_EQ(dump.cellLook(1).text, dump.palette().color(QPalette::Active, QPalette::Dark));
    EXPECT_EQ(dump.cellLook(2).text, dump.cellLook(1).text);  // changed values too
}

TEST_F(HexDumpWidget, LayoutFollowsTheWidthAndTooNarrowShowsNothing) {
    const gui::DumpMetrics& m = dump.layoutInfo().metrics();
    // Address 4 characters + 2; hex 3 per element + 1 spacing; character cw + 1 per element + 2cw - 1.
    const int usable = 560 - 6 * m.charWidth - m.scrollBarWidth - m.charWidth - (2 * m.charWidth - 1);
    EXPECT_EQ(dump.model().elementsPerRow(), usable / (3 * m.charWidth + m.charWidth + 1));
    EXPECT_TRUE(dump.scrollBar()->isVisible());
    EXPECT_EQ(dump.scrollBar()->maximum(), dump.model().scrollRange());

    // Eight character widths cannot hold even one element, so no row and no element fits.
    dump.resize(8 * m.charWidth, 320);
    QApplication::processEvents();
    EXPECT_EQ(dump.model().elementsPerRow(), 0);
    EXPECT_EQ(dump.model().visible(), 0);
    EXPECT_FALSE(dump.scrollBar()->isVisible());
    // A hit test with nothing laid out finds no field, which is reported as -1.
    EXPECT_EQ(dump.layoutInfo().hitTest(QPoint(m.charWidth * 7, 100), 0, 1024).field, -1);
    QTest::keyClick(&dump, Qt::Key_Down);
    QTest::keyClick(&dump, Qt::Key_PageDown);
    // Moves with no visible rows leave top at 0.
    EXPECT_EQ(dump.model().top(), 0);
    (void)dump.grab();  // paints without elements
}

// Without range selection a drag leaves one element selected and no signal; with it, the selection
// runs from the press to the release element, either way round.
TEST_F(HexDumpWidget, DraggingSelectsARangeWhenRangeSelectionIsOn) {
    QSignalSpy ranges(&dump, &HexDump::rangeSelected);
    const auto drag = [&](qsizetype from, qsizetype to) {
        QTest::mousePress(&dump, Qt::LeftButton, Qt::NoModifier, CellCentre(DumpKind::Hex, from));
        // The move is built by hand so that it reports the left button as held during the drag.
        QMouseEvent move(QEvent::MouseMove, CellCentre(DumpKind::Hex, to), dump.mapToGlobal(CellCentre(DumpKind::Hex, to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dump, &move);
        QTest::mouseRelease(&dump, Qt::LeftButton, Qt::NoModifier, CellCentre(DumpKind::Hex, to));
    };
    drag(2, 9);
    EXPECT_EQ(dump.model().selectionLength(), 1);
    EXPECT_EQ(ranges.count(), 0);

    dump.setRangeSelection(true);
    drag(9, 2);
    EXPECT_EQ(dump.model().selectionStart(), 9);
    EXPECT_EQ(dump.model().selectionEnd(), 2);
    EXPECT_TRUE(dump.model().isSelected(5));
    // Elements inside the range get a cyan background.
    EXPECT_EQ(dump.cellLook(5).background, QColor(0, 255, 255));
    ASSERT_EQ(ranges.count(), 1);
    // A drag that starts and ends on the same element sends no further rangeSelected signal.
    drag(4, 4);
    EXPECT_EQ(ranges.count(), 1);
}

TEST_F(HexDumpWidget, WheelAndKeysScrollAndNotifyTheTop) {
    QSignalSpy top(&dump, &HexDump::topChanged);
    const int perRow = dump.model().elementsPerRow();
    // A delta of -240 is two notches of 120, which scrolls down two rows.
    QWheelEvent wheel(QPointF(50, 100), dump.mapToGlobal(QPointF(50, 100)), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&dump, &wheel);
    EXPECT_EQ(dump.model().top(), 2 * perRow);
    // Ctrl+End selects the last element, 1023, and scrolls to the end of the range.
    QTest::keyClick(&dump, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(dump.model().selectionStart(), 1023);
    EXPECT_EQ(dump.model().scrollPosition(), dump.model().scrollRange());
    // The scroll bar counts rows, so value 1 puts top at one row of elements.
    dump.scrollBar()->setValue(1);
    EXPECT_EQ(dump.model().top(), perRow);
    // The wheel, Ctrl+End and the scroll bar each sent one topChanged.
    ASSERT_EQ(top.count(), 3);
    EXPECT_EQ(top.at(2).at(0).value<qsizetype>(), perRow);
}

// A page with changed bytes and a selection, for a person to look at.
TEST(HexDumpPicture, APageWithChangedBytesAndASelection) {
    std::vector<uint8_t> page(4096);
    // Every seventh byte is 0x55 and the rest take the low byte of i times 13.
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i % 7 == 0 ? 0x55 : i * 13);
    std::vector<uint8_t> reference = page;
    // XOR with the nonzero 0x5A changes each of these five bytes, so they differ from the
    // reference and show in red.
    for (size_t i : {0x13u, 0x14u, 0x15u, 0x2Au, 0x41u}) page[i] ^= 0x5A;
    HexDump dump;
    dump.setStyles(gui::kHeaderRow | gui::kVerticalLines | gui::kColDec);
    dump.resize(720, 360);
    dump.setData(page.data(), reference.data(), page.size());
    // The offset makes the highest address 0x1FFFF, so the picture shows 5-digit addresses.
    dump.setAddressOffset(0x1F000);
    dump.setSelection(0x22, 0x29);
    dump.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dump));
    // The picture is saved in the build folder.
    const QString file = QStringLiteral(NALOR_BINARY_DIR "/hexdump.png");
    EXPECT_TRUE(dump.scrollBar()->isVisible());
    ASSERT_TRUE(dump.grab().save(file)) << file.toStdString();

    // The editor over a cell, with a value out of range.
    dump.setStyles(gui::kWordElements);
    ASSERT_TRUE(dump.openEditor(0x31, gui::ColumnFieldOf(DumpKind::Dec)));
    // A 16-bit element cannot hold 99999, whose limit is 65535, so the editor reports the value as
    // invalid.
    QTest::keyClicks(dump.editor(), "99999");
    EXPECT_FALSE(dump.editor()->isValid());
    ASSERT_TRUE(dump.grab().save(QStringLiteral(NALOR_BINARY_DIR "/hexdump-edit.png")));
}

}  // namespace
}  // namespace nalor::testing
