/*
 * Computes the hex dump's geometry in one call to compute: the edit bar fields wrapped into lines,
 * an optional header row, the address column, then value columns sized to hold as many elements
 * per row as the width allows. The lookups (cellRect, elementRect, hitTest and scrollBarRect) read
 * only what compute stored, so they reflect the last client size, font metrics and styles passed
 * to it. Rows and slots are counted from a top element the caller supplies.
 */
#include "gui/HexDumpLayout.h"

#include <algorithm>
#include <cstring>

namespace nalor::gui {

namespace {

constexpr int kBarBorder = 3;  // the edit bar's 3-D border and padding

}  // namespace

void HexDumpLayout::compute(const HexDumpModel& model, const DumpMetrics& metrics, QSize client) {
    metrics_ = metrics;
    client_ = client;
    // Floors of 1 keep the wrapping arithmetic and the row count below from dividing by zero.
    const int cw = std::max(metrics.charWidth, 1);
    const int rh = std::max(metrics.rowHeight, 1);
    const int width = client.width();

    // Edit bar: name, ":" and value per field, wrapping to a new line when a field does not fit.
    barFields_.clear();
    int x = kBarBorder;
    int line = 0;
    for (int k = 0; k < kDumpKinds; ++k) {
        const DumpKind kind = DumpKind(k);
        if (!model.has(BarStyle(kind))) continue;
        const int nameWidth = int(std::strlen(DumpKindName(kind)) + 1) * cw;
        const int valueWidth = (model.cellChars(kind) + 2) * cw;
        const int fieldWidth = nameWidth + valueWidth + cw;
        // A field wraps only when it is not first on its line, so a field wider than the client
        // sits alone on a line instead of leaving an empty line above it.
        if (x > kBarBorder && x + fieldWidth > width - kBarBorder) {
            x = kBarBorder;
            ++line;
        }
        const int y = kBarBorder + line * rh;
        barFields_.push_back({kind, QRect(x, y, nameWidth, rh), QRect(x + nameWidth, y, valueWidth, rh)});
        x += fieldWidth;
    }
    // Two bar lines at row height 14 give 2 * 14 + 6 = 34 pixels, so the header or the data rows
    // start at y 34.
    barRect_ = barFields_.empty() ? QRect() : QRect(0, 0, width, (line + 1) * rh + 2 * kBarBorder);
    const int below = barFields_.empty() ? 0 : barRect_.bottom() + 1;
    headerRect_ = model.has(kHeaderRow) ? QRect(0, below, width, rh) : QRect();
    dataTop_ = below + (model.has(kHeaderRow) ? rh : 0);
    // Only whole rows count; a partly visible row at the bottom is not included.
    rows_ = std::max(0, (client.height() - dataTop_) / rh);

    // Columns: the address first, then the value columns share what is left by elements.
    columns_.clear();
    int left = 0;
    if (model.has(kColAddress)) {
        const int chars = model.addressChars();
        // The address text gets one character of margin on each side and starts one character in.
        columns_.push_back({DumpKind::Address, 0, (chars + 2) * cw, cw, 0, chars});
        left = (chars + 2) * cw;
    }
    int spacing = 0;
    int perElement = 0;
    for (int k = 1; k < kDumpKinds; ++k) {
        const DumpKind kind = DumpKind(k);
        if (!model.has(ColumnStyle(kind))) continue;
        if (kind == DumpKind::Char) {
            // Characters are packed one pixel apart with a fixed padding, while a number takes its
            // digits plus one blank character.
            spacing += 2 * cw - 1;
            perElement += cw + 1;
        } else {
            spacing += cw;
            perElement += (model.cellChars(kind) + 1) * cw;
        }
    }
    // The scroll bar's width is reserved whether or not it is shown. At width 600, character width
    // 8, a 4-digit address (48), and hex and char columns: spacing 8 + 15 = 23, per element 24 + 9
    // = 33, remaining 600 - 48 - 16 - 23 = 513, so 15 elements per row.
    const int remaining = width - left - metrics.scrollBarWidth - spacing;
    perRow_ = perElement > 0 && remaining > 0 ? remaining / perElement : 0;
    for (int k = 1; k < kDumpKinds; ++k) {
        const DumpKind kind = DumpKind(k);
        if (!model.has(ColumnStyle(kind))) continue;
        const int chars = model.cellChars(kind);
        DumpColumn c{kind, left, 0, left + cw, 0, chars};
        if (kind == DumpKind::Char) {
            c.step = cw + 1;
            // Widths repeat the per-element and spacing sums above, so all columns together fit in
            // the width that was divided.
            c.width = 2 * cw - 1 + perRow_ * c.step;
        } else {
            c.step = (chars + 1) * cw;
            c.width = cw + perRow_ * c.step;
        }
        columns_.push_back(c);
        left += c.width;
    }
}

const DumpBarField* HexDumpLayout::barField(DumpKind kind) const {
    for (const DumpBarField& f : barFields_)
        if (f.kind == kind) return &f;
    return nullptr;
}

const DumpColumn* HexDumpLayout::column(DumpKind kind) const {
    for (const DumpColumn& c : columns_)
        if (c.kind == kind) return &c;
    return nullptr;
}

QRect HexDumpLayout::scrollBarRect() const {
    // The scroll bar runs from just below the edit bar down to the client bottom, beside the
    // header and the data.
    const int top = hasEditBar() ? barRect_.bottom() + 1 : 0;
    return QRect(client_.width() - metrics_.scrollBarWidth, top, metrics_.scrollBarWidth, client_.height() - top);
}

QRect HexDumpLayout::cellRect(DumpKind kind, int row, int slot) const {
    const DumpColumn* c = column(kind);
    if (!c) return {};
    const int y = dataTop_ + row * metrics_.rowHeight;
    const int cw = metrics_.charWidth;
    // Address and number cells begin half a character left of their text so that neighbouring
    // cells touch; a character cell begins at its text.
    if (kind == DumpKind::Address) return QRect(c->textX - cw / 2, y, (c->chars + 1) * cw, metrics_.rowHeight);
    if (kind == DumpKind::Char) return QRect(c->textX + slot * c->step, y, c->step, metrics_.rowHeight);
    return QRect(c->textX - cw / 2 + slot * c->step, y, c->step, metrics_.rowHeight);
}

QRect HexDumpLayout::elementRect(DumpKind kind, qsizetype element, qsizetype top) const {
    // Elements above the top, in rows past the last whole row, or any element when none fit per
    // row, are out of view.
    if (perRow_ <= 0 || element < top) return {};
    const qsizetype offset = element - top;
    const qsizetype row = offset / perRow_;
    if (row >= rows_) return {};
    return cellRect(kind, int(row), int(offset % perRow_));
}

DumpHit HexDumpLayout::hitTest(QPoint p, qsizetype top, qsizetype count) const {
    // Edit bar values are tested before the columns; their hits carry element -1.
    for (const DumpBarField& f : barFields_)
        if (f.valueRect.contains(p)) return {BarFieldOf(f.kind), -1};
    // Points above the data rows or on the scroll bar's strip hit nothing.
    if (perRow_ <= 0 || p.y() < dataTop_ || p.x() >= client_.width() - metrics_.scrollBarWidth) return {};
    const int row = (p.y() - dataTop_) / metrics_.rowHeight;
    if (row >= rows_) return {};
    for (const DumpColumn& c : columns_) {
        if (p.x() < c.x || p.x() >= c.x + c.width) continue;
        const qsizetype rowFirst = top + qsizetype(row) * perRow_;
        if (c.kind == DumpKind::Address)
            return rowFirst < count ? DumpHit{ColumnFieldOf(c.kind), rowFirst} : DumpHit{};
        const QRect first = cellRect(c.kind, row, 0);
        // The slot is clamped so points in a column's padding map to the first or last slot, then
        // rejected if that cell does not contain them. With character width 8 and the first hex
        // cell starting 4 pixels into the column, a point 30 pixels in gives (30 - 4) / 24 = slot
        // 1.
        const int slot = std::clamp((p.x() - first.left()) / c.step, 0, perRow_ - 1);
        if (!cellRect(c.kind, row, slot).contains(p)) return {};
        const qsizetype element = rowFirst + slot;
        // Slots past the last element in a short final row hit nothing.
        return element < count ? DumpHit{ColumnFieldOf(c.kind), element} : DumpHit{};
    }
    return {};
}

}  // namespace nalor::gui
