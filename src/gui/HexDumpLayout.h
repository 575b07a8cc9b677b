#pragma once
// Where the hex dump's parts lie for a client size and font: the edit bar, the header row, the
// columns, elements per row, the rows that fit, each cell's rectangle, and what lies under a
// point. Pure geometry: no window, no painting.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

#include "gui/HexDumpModel.h"

namespace nalor::gui {

struct DumpMetrics {
    int charWidth = 8;   // the font's average character width
    int rowHeight = 14;  // (int)(1.2 * font height)
    int scrollBarWidth = 16;
};

struct DumpColumn {
    DumpKind kind = DumpKind::Hex;
    int x = 0;        // left edge
    int width = 0;    // right edge = x + width
    int textX = 0;    // first element's text
    int step = 0;     // from one element's text to the next
    int chars = 0;    // characters of one value
};

struct DumpBarField {
    DumpKind kind = DumpKind::Hex;
    QRect nameRect;   // "Hex:"
    QRect valueRect;  // " 3F "
};

struct DumpHit {
    int field = -1;           // 1 to 6 edit bar, 17 to 22 columns, -1 nothing
    qsizetype element = -1;   // for a column; -1 for the edit bar or nothing
};

class HexDumpLayout {
public:
    // Lays out for the model's styles, element size and address width.
    void compute(const HexDumpModel& model, const DumpMetrics& metrics, QSize client);

    const DumpMetrics& metrics() const { return metrics_; }
    QSize client() const { return client_; }
    int elementsPerRow() const { return perRow_; }
    int rows() const { return rows_; }

    bool hasEditBar() const { return !barFields_.empty(); }
    QRect editBarRect() const { return barRect_; }
    const std::vector<DumpBarField>& barFields() const { return barFields_; }
    const DumpBarField* barField(DumpKind kind) const;

    bool hasHeader() const { return headerRect_.isValid(); }
    QRect headerRect() const { return headerRect_; }
    int dataTop() const { return dataTop_; }
    // Where the scroll bar stands when it is shown.
    QRect scrollBarRect() const;

    const std::vector<DumpColumn>& columns() const { return columns_; }
    const DumpColumn* column(DumpKind kind) const;

    // The rectangle of a row (0 = the top row shown) in a column; `slot` is the element's place
    // in the row (ignored for the address). Cells of neighbours touch without overlapping.
    QRect cellRect(DumpKind kind, int row, int slot) const;
    // Where an element's cell lies, or an empty rectangle when it is not in view.
    QRect elementRect(DumpKind kind, qsizetype element, qsizetype top) const;
    // The field (and for a column the element) under a point.
    DumpHit hitTest(QPoint point, qsizetype top, qsizetype count) const;

private:
    DumpMetrics metrics_;
    QSize client_;
    int perRow_ = 0;
    int rows_ = 0;
    QRect barRect_;
    std::vector<DumpBarField> barFields_;
    QRect headerRect_;
    int dataTop_ = 0;
    std::vector<DumpColumn> columns_;
};

}  // namespace nalor::gui
