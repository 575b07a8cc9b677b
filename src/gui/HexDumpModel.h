#pragma once
// What the hex dump shows and where the user is, without a window: the buffers and element
// values, the address offset and its width, the top element, the selection and the moves of
// the keyboard. The control never writes the buffers.
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

#include "gui/HexDumpStyles.h"

namespace nalor::gui {

class HexDumpModel {
public:
    // The buffers stay the caller's; a missing reference compares the data with itself.
    // Top goes to 0 and element 0 is selected.
    void setData(const uint8_t* data, const uint8_t* reference, size_t size);
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    void setStyles(uint32_t styles);
    uint32_t styles() const { return styles_; }
    bool has(uint32_t style) const { return (styles_ & style) != 0; }

    qsizetype count() const;
    unsigned value(qsizetype index) const { return valueIn(data_, index); }
    unsigned referenceValue(qsizetype index) const { return valueIn(reference_ ? reference_ : data_, index); }
    bool differs(qsizetype index) const { return value(index) != referenceValue(index); }
    unsigned maximumValue() const { return has(kWordElements) ? 0xFFFFu : 0xFFu; }

    // A negative offset becomes 0. Selects the top element.
    void setAddressOffset(qint64 offset);
    qint64 addressOffset() const { return offset_; }
    qint64 addressOf(qsizetype index) const { return offset_ + index; }
    int addressChars() const;

    // Characters of one value in a column of the kind.
    int cellChars(DumpKind kind) const;
    // The text of a value column's cell (numbers right-aligned to the cell), or the address.
    QString cellText(DumpKind kind, qsizetype index) const;
    // What codes below 32 show as in the character column; none (a null QChar) draws nothing.
    void setReplacementChar(QChar c) { replacement_ = c; }

    // The view the layout gives: elements per row and whole rows that fit.
    void setView(int elementsPerRow, int rows);
    int elementsPerRow() const { return perRow_; }
    qsizetype visible() const { return qsizetype(perRow_) * rows_; }
    qsizetype top() const { return top_; }
    // Clamped to the scroll range and rounded down to a row start. Returns whether it changed.
    bool setTop(qsizetype top);
    // Rows beyond the visible ones (0: no scroll bar) and the top's row.
    int scrollRange() const;
    int scrollPosition() const { return perRow_ > 0 ? int(top_ / perRow_) : 0; }
    qsizetype rowStart(qsizetype index) const { return perRow_ > 0 ? index - index % perRow_ : index; }
    // Returns whether the top changed.
    bool scrollIntoView(qsizetype index);

    qsizetype selectionStart() const { return start_; }
    qsizetype selectionEnd() const { return end_; }
    qsizetype anchor() const { return anchor_; }
    // Start and anchor at `from`, end at `to`; both clamped to the elements.
    void select(qsizetype from, qsizetype to);
    // A mouse drag: the selection runs from the anchor to `to`.
    void extendTo(qsizetype to);
    bool isSelected(qsizetype index) const;
    qsizetype selectionLength() const { return (start_ < end_ ? end_ - start_ : start_ - end_) + 1; }

    // Where a move code (2 to 9, 12, 13) points from the selection start; may lie outside.
    qsizetype moveTarget(int code) const;
    // Carries out a move: selects the target and scrolls it into view, or, for a target outside
    // the elements, keeps the selection and scrolls. Returns whether the top changed.
    bool move(int code);

private:
    unsigned valueIn(const uint8_t* buffer, qsizetype index) const;
    qsizetype clampIndex(qsizetype index) const;

    const uint8_t* data_ = nullptr;
    const uint8_t* reference_ = nullptr;
    size_t size_ = 0;
    uint32_t styles_ = kDefaultHexDumpStyles;
    qint64 offset_ = 0;
    QChar replacement_;
    int perRow_ = 0;
    int rows_ = 0;
    qsizetype top_ = 0;
    qsizetype start_ = 0;
    qsizetype end_ = 0;
    qsizetype anchor_ = 0;
};

}  // namespace nalor::gui
