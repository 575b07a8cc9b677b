/*
 * Holds the hex dump's state apart from any window: borrowed data and reference buffers read as
 * bytes or two-byte words, the address offset, the view size the layout reports, the top element,
 * and the selection with its anchor. Until setView gives a positive number of elements per row,
 * scrollRange is 0 and setTop keeps the top at 0. Selection indices are clamped to the element
 * count, so an empty buffer holds them at 0.
 */
#include "gui/HexDumpModel.h"

#include <algorithm>

#include "gui/NumEditValue.h"

namespace nalor::gui {

void HexDumpModel::setData(const uint8_t* data, const uint8_t* reference, size_t size) {
    data_ = data;
    reference_ = reference;
    // A null data pointer counts as empty whatever size is given.
    size_ = data ? size : 0;
    top_ = 0;
    select(0, 0);
}

void HexDumpModel::setStyles(uint32_t styles) {
    styles_ = styles;
    // Switching word elements on or off halves or doubles the count, so the stored indices are
    // clamped again.
    start_ = clampIndex(start_);
    end_ = clampIndex(end_);
    anchor_ = clampIndex(anchor_);
}

qsizetype HexDumpModel::count() const {
    // With words, an odd trailing byte is not counted as an element.
    return qsizetype(has(kWordElements) ? size_ / 2 : size_);
}

unsigned HexDumpModel::valueIn(const uint8_t* buffer, qsizetype index) const {
    if (!buffer || index < 0 || index >= count()) return 0;
    if (!has(kWordElements)) return buffer[index];
    const uint8_t first = buffer[2 * index];
    const uint8_t second = buffer[2 * index + 1];
    // Bytes 0x12, 0x34 give 0x1234, or 0x3412 when the low byte comes first.
    return has(kLowByteFirst) ? unsigned(second) << 8 | first : unsigned(first) << 8 | second;
}

void HexDumpModel::setAddressOffset(qint64 offset) {
    offset_ = std::max<qint64>(offset, 0);
    select(top_, top_);
}

int HexDumpModel::addressChars() const {
    // One hex digit is added per nibble above 16 bits: a highest address of 0x12345 gives 5
    // digits, 0x1000000 gives 7. An empty buffer is treated as one element.
    const qint64 highest = offset_ + std::max<qsizetype>(count(), 1) - 1;
    int chars = 4;
    if (highest > 0xFFFF)
        for (qint64 rest = highest >> 16; rest != 0; rest >>= 4) ++chars;
    return chars;
}

int HexDumpModel::cellChars(DumpKind kind) const {
    const bool word = has(kWordElements);
    switch (kind) {
        case DumpKind::Address: return addressChars();
        case DumpKind::Hex: return word ? 4 : 2;
        case DumpKind::Dec: return word ? 5 : 3;
        case DumpKind::Bin: return word ? 17 : 8;
        case DumpKind::Oct: return word ? 6 : 3;
        case DumpKind::Char: return 1;
    }
    return 1;
}

QString HexDumpModel::cellText(DumpKind kind, qsizetype index) const {
    const unsigned v = value(index);
    const bool word = has(kWordElements);
    switch (kind) {
        case DumpKind::Address:
            return QString::number(addressOf(index), 16).toUpper().rightJustified(addressChars(), u'0');
        case DumpKind::Hex: return FormatNumber(v, NumBase::Hex, word ? 4 : 2);
        case DumpKind::Dec: return QString::number(v).rightJustified(cellChars(kind), u' ');
        case DumpKind::Bin: return FormatNumber(v, NumBase::Binary, word ? 16 : 8);
        case DumpKind::Oct: return QString::number(v, 8).rightJustified(cellChars(kind), u' ');
        case DumpKind::Char:
            // By default the replacement is a null QChar, so low codes show as empty text.
            if (v < 32) return replacement_.isNull() ? QString() : QString(replacement_);
            return QString(QChar(char16_t(v)));
    }
    return {};
}

void HexDumpModel::setView(int elementsPerRow, int rows) {
    perRow_ = std::max(elementsPerRow, 0);
    rows_ = std::max(rows, 0);
    setTop(top_);
}

int HexDumpModel::scrollRange() const {
    const qsizetype n = count();
    const qsizetype shown = visible();
    if (perRow_ <= 0 || n <= shown) return 0;
    // Rows needed to bring the last element into view, rounded up: 100 elements at 16 per row with
    // 4 rows (64 shown) give (36 + 15) / 16 = 3.
    return int((n - shown + perRow_ - 1) / perRow_);
}

bool HexDumpModel::setTop(qsizetype top) {
    // The top is clamped to the first element of the last scroll position, then rounded down to a
    // row start.
    qsizetype t = perRow_ > 0 ? std::clamp<qsizetype>(top, 0, qsizetype(scrollRange()) * perRow_) : 0;
    t = rowStart(t);
    if (t == top_) return false;
    top_ = t;
    return true;
}

bool HexDumpModel::scrollIntoView(qsizetype index) {
    if (perRow_ <= 0) return false;
    const qsizetype r = rowStart(index);
    const qsizetype shown = visible();
    if (r < top_) return setTop(r);
    // With no whole row visible, the top simply follows the index's row.
    if (shown < perRow_) return setTop(r);
    // An index in or below the bottom visible row makes its row the bottom one; when it already
    // is, setTop reports no change.
    if (r >= top_ + shown - perRow_) return setTop(r + perRow_ - shown);
    return false;
}

qsizetype HexDumpModel::clampIndex(qsizetype index) const {
    return std::clamp<qsizetype>(index, 0, std::max<qsizetype>(count() - 1, 0));
}

void HexDumpModel::select(qsizetype from, qsizetype to) {
    // The anchor moves with the start, so a later extendTo grows the selection from here.
    start_ = anchor_ = clampIndex(from);
    end_ = clampIndex(to);
}

void HexDumpModel::extendTo(qsizetype to) {
    start_ = anchor_;
    end_ = clampIndex(to);
}

bool HexDumpModel::isSelected(qsizetype index) const {
    return index >= std::min(start_, end_) && index <= std::max(start_, end_);
}

qsizetype HexDumpModel::moveTarget(int code) const {
    const qsizetype s = start_;
    // Without a view, a row counts as one element so the moves still step.
    const qsizetype row = perRow_ > 0 ? perRow_ : 1;
    switch (code) {
        case kActionFirst: return 0;
        case kActionLast: return count() - 1;
        case kActionRowStart: return s - s % row;
        case kActionRowEnd: return std::min(s - s % row + row - 1, count() - 1);
        case kActionLeft: return s - 1;
        case kActionRight: return s + 1;
        case kActionUp: return s - row;
        case kActionDown: return s + row;
        case kActionPageUp: {
            const qsizetype t = s - visible();
            // Page up from within the first page lands in the first row at the same column: start
            // 5 with 16 per row gives 5.
            return t < 0 ? s % row : t;
        }
        case kActionPageDown: return s + visible();
        default: return s;
    }
}

bool HexDumpModel::move(int code) {
    const qsizetype n = count();
    if (n == 0) return false;
    const qsizetype target = moveTarget(code);
    // Past the end, the selection stays: from the last row only that row is scrolled into view,
    // otherwise the last element is.
    if (target >= n) {
        const bool inLastRow = rowStart(start_) == rowStart(n - 1);
        return scrollIntoView(inLastRow ? start_ : n - 1);
    }
    // Before the first element, the selection stays and the view goes to the top.
    if (target < 0) return setTop(0);
    select(target, target);
    return scrollIntoView(target);
}

}  // namespace nalor::gui
