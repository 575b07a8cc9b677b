#pragma once
// The hex dump control: shows a caller's buffer as rows of address, hexadecimal, decimal,
// binary, octal and character columns, marks values that differ from a reference copy, lets the
// user select and move with keys and mouse, and edits one value at a time in a NumEdit opened
// over the cell. It never writes the buffer: an accepted edit is reported by valueEdited and
// the owner stores the value (then calls update()).
#include <QFont>
#include <QPointer>
#include <QWidget>

#include "gui/HexDumpLayout.h"
#include "gui/HexDumpPainter.h"
#include "gui/NumEdit.h"

class QScrollBar;

namespace nalor::gui {

class HexDump final : public QWidget {
    Q_OBJECT
public:
    explicit HexDump(QWidget* parent = nullptr);

    // The buffers stay the caller's and must outlive their showing; `reference` may be null.
    // Closes the editor, goes to the top and selects element 0.
    void setData(const uint8_t* bytes, const uint8_t* reference, size_t size, bool repaint = true);
    // The address shown for element 0; negative becomes 0. Selects the top element.
    void setAddressOffset(qint64 offset, bool repaint = true);
    void setStyles(uint32_t set, uint32_t clear = 0);
    uint32_t styles() const { return model_.styles(); }
    void setReadOnly(bool on) { setStyles(on ? kReadOnly : 0, on ? 0 : kReadOnly); }
    void setRangeSelection(bool on) { setStyles(on ? kRangeSelection : 0, on ? 0 : kRangeSelection); }
    void setHoverFrame(bool on) { setStyles(on ? kHoverFrame : 0, on ? 0 : kHoverFrame); }
    // Colours 3 to 6 reach an open editor at once.
    void setColour(int index, QColor colour, bool repaint = true);
    QColor colour(int index) const;
    void setDefaultColours(bool repaint = true);
    // Codes below 32 in the character column; none by default.
    void setReplacementChar(QChar c);
    void setSelection(qsizetype start, qsizetype end);
    void setTop(qsizetype top);

    const HexDumpModel& model() const { return model_; }
    const HexDumpLayout& layoutInfo() const { return layout_; }
    // The colours a value is drawn in now.
    DumpCellLook cellLook(qsizetype element) const;
    QScrollBar* scrollBar() const { return scrollBar_; }

    // The open editor, or null. It is destroyed (later) when it closes.
    NumEdit* editor() const { return editor_; }
    qsizetype editedElement() const { return editedElement_; }
    int editedField() const { return editedField_; }
    // Opens the editor on an element in a field (1 to 6 edit bar, 17 to 22 columns). A
    // read-only control edits only the address.
    bool openEditor(qsizetype element, int field);
    void closeEditor();

    QSize sizeHint() const override;

Q_SIGNALS:
    // An accepted edit that differs from the shown value: the owner stores it.
    void valueEdited(qsizetype index, unsigned value);
    // The first element shown changed.
    void topChanged(qsizetype top);
    // A mouse selection ended on more than one element.
    void rangeSelected(qsizetype start, qsizetype end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void relayout();
    void syncScrollBar();
    void changeTop(qsizetype top);
    void afterTopChanged();
    void doMove(int code);
    void setHover(DumpHit hit);
    void refreshHover();
    void editorAction(int action, unsigned value);
    void acceptEdit();
    int nextField(int field, bool forward) const;
    int firstValueColumn() const;
    bool mayEdit(int field) const;
    DumpPaintState paintState() const;

    HexDumpModel model_;
    HexDumpLayout layout_;
    HexDumpPalette colours_;
    DumpGlyphs glyphs_;
    QScrollBar* scrollBar_ = nullptr;
    bool syncing_ = false;
    QPointer<NumEdit> editor_;
    qsizetype editedElement_ = -1;
    int editedField_ = -1;
    DumpHit hover_;
    bool tracking_ = false;
    int wheelDelta_ = 0;
};

}  // namespace nalor::gui
