/*
 * Implements a widget that draws a byte buffer as columns and per-kind bars, and edits single
 * values in place. model_ holds the data, selection, top element and style bits. layout_ turns
 * font metrics and widget size into rows, cells and hit tests. Painting is handed to PaintHexDump.
 * Changes to data, styles, font or size go through relayout, which recomputes the layout, updates
 * the model's view and syncs the scroll bar. At most one NumEdit floats over a cell or bar, and
 * its actions return through editorAction.
 */
#include "gui/HexDump.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace nalor::gui {

namespace {

// "Courier" 8 points; where no fixed-pitch Courier exists the system's fixed font stands in.
QFont DumpFont() {
    QFont font(QStringLiteral("Courier"));
    font.setPointSize(8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(8);
    }
    return font;
}

DumpMetrics MetricsOf(const QFont& font, int scrollBarWidth) {
    const QFontMetrics fm(font);
    DumpMetrics m;
    // A fixed-pitch font's advance keeps every character on the grid.
    m.charWidth = std::max({fm.averageCharWidth(), fm.horizontalAdvance(u'0'), 1});
    // Rows are 1.2 font heights, truncated: a 13-pixel font gives 15-pixel rows. The max calls
    // keep both metrics at least 1.
    m.rowHeight = std::max(int(1.2 * fm.height()), 1);
    m.scrollBarWidth = scrollBarWidth;
    return m;
}

NumBase BaseOf(DumpKind kind) {
    switch (kind) {
        case DumpKind::Dec: return NumBase::Decimal;
        case DumpKind::Bin: return NumBase::Binary;
        case DumpKind::Oct: return NumBase::Octal;
        case DumpKind::Char: return NumBase::Character;
        // Address and Hex both fall to the default, which is hex.
        default: return NumBase::Hex;
    }
}

}  // namespace

HexDump::HexDump(QWidget* parent) : QWidget(parent), colours_(DefaultHexDumpColours(palette())) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Qt does not erase the background first, so every paint must cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->hide();
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int position) {
        // The scroll position counts rows: with 16 elements per row, position 3 sets the top to
        // element 48. syncing_ drops the echo when syncScrollBar itself sets the value.
        if (!syncing_) changeTop(qsizetype(position) * model_.elementsPerRow());
    });
    setFont(DumpFont());
    // Done here so the layout and the model's view exist before the first paint or hit test.
    relayout();
}

QSize HexDump::sizeHint() const { return {560, 320}; }

void HexDump::setData(const uint8_t* bytes, const uint8_t* reference, size_t size, bool repaint) {
    // Any open editor is closed first, since its element and cell may no longer exist. Passing
    // repaint false lets a caller batch several changes before one update.
    closeEditor();
    model_.setData(bytes, reference, size);
    relayout();
    if (repaint) update();
}

void HexDump::setAddressOffset(qint64 offset, bool repaint) {
    closeEditor();
    model_.setAddressOffset(offset);
    relayout();
    if (repaint) update();
}

void HexDump::setStyles(uint32_t set, uint32_t clear) {
    closeEditor();
    // Cleared bits are removed first and set bits added after, so a bit in both masks ends up set.
    model_.setStyles((model_.styles() & ~clear) | set);
    relayout();
    update();
}

void HexDump::setColour(int index, QColor colour, bool repaint) {
    if (index < 0 || index >= kHexDumpColours) return;
    colours_[size_t(index)] = colour;
    // Colours kEditorText to kEditorInvalidBackground are the open editor's four colours, passed
    // on as 0 to 3; openEditor uses the same mapping.
    if (editor_ && index >= kEditorText && index <= kEditorInvalidBackground)
        editor_->setColour(index - kEditorText, colour);
    if (repaint) update();
}

QColor HexDump::colour(int index) const {
    return index >= 0 && index < kHexDumpColours ? colours_[size_t(index)] : QColor();
}

void HexDump::setDefaultColours(bool repaint) {
    const HexDumpPalette defaults = DefaultHexDumpColours(palette());
    // Each colour is set without a repaint, and one update follows.
    for (int i = 0; i < kHexDumpColours; ++i) setColour(i, defaults[size_t(i)], false);
    if (repaint) update();
}

void HexDump::setReplacementChar(QChar c) {
    model_.setReplacementChar(c);
    update();
}

void HexDump::setSelection(qsizetype start, qsizetype end) {
    model_.select(start, end);
    update();
}

void HexDump::setTop(qsizetype top) { changeTop(top); }

DumpCellLook HexDump::cellLook(qsizetype element) const {
    return LookOfElement(model_, element, colours_, isEnabled(), palette());
}

void HexDump::relayout() {
    const int barWidth = scrollBar_->sizeHint().width();
    layout_.compute(model_, MetricsOf(font(), barWidth), size());
    const qsizetype oldTop = model_.top();
    // setView may move the top to fit the new row count; topChanged is emitted only when it did.
    model_.setView(layout_.elementsPerRow(), layout_.rows());
    syncScrollBar();
    if (model_.top() != oldTop) Q_EMIT topChanged(model_.top());
}

void HexDump::syncScrollBar() {
    const int range = model_.scrollRange();
    // syncing_ stays true while the range and value are set, so the valueChanged they cause does
    // not move the top again.
    syncing_ = true;
    scrollBar_->setRange(0, range);
    scrollBar_->setPageStep(std::max(layout_.rows(), 1));
    scrollBar_->setSingleStep(1);
    scrollBar_->setValue(model_.scrollPosition());
    scrollBar_->setGeometry(layout_.scrollBarRect());
    // The scroll bar hides when the whole buffer fits.
    scrollBar_->setVisible(range > 0);
    syncing_ = false;
}

void HexDump::changeTop(qsizetype top) {
    // setTop reports whether the top actually changed; nothing else happens when it did not.
    if (model_.setTop(top)) afterTopChanged();
}

void HexDump::afterTopChanged() {
    // A column editor sits on a cell that has just scrolled, so it closes; a bar editor stays
    // open.
    if (editor_ && IsColumnField(editedField_)) closeEditor();
    syncScrollBar();
    update();
    Q_EMIT topChanged(model_.top());
    // The element under a still pointer changes with the scroll, so the hover is worked out again.
    refreshHover();
}

void HexDump::doMove(int code) {
    if (model_.move(code)) afterTopChanged();
    // Repaints even without scrolling, since the move may have changed only the selection.
    update();
}

void HexDump::setHover(DumpHit hit) {
    // Only field and element are compared.
    if (hit.field == hover_.field && hit.element == hover_.element) return;
    hover_ = hit;
    update();
}

void HexDump::refreshHover() {
    const QPoint at = mapFromGlobal(QCursor::pos());
    // When the pointer is outside the widget or another widget is under the mouse, the hover is
    // cleared.
    setHover(rect().contains(at) && underMouse() ? layout_.hitTest(at, model_.top(), model_.count()) : DumpHit{});
}

DumpPaintState HexDump::paintState() const {
    DumpPaintState s;
    s.enabled = isEnabled();
    s.focused = hasFocus();
    s.hoverField = hover_.field;
    s.hoverElement = hover_.element;
    // The bars show the hovered column element first, else the edited element, else the selection
    // start.
    if (IsColumnField(hover_.field) && hover_.element >= 0)
        s.barElement = hover_.element;
    else if (editor_)
        s.barElement = editedElement_;
    else
        s.barElement = model_.selectionStart();
    const QFontMetrics fm(font());
    s.ascent = fm.ascent();
    s.fontHeight = fm.height();
    return s;
}

void HexDump::paintEvent(QPaintEvent*) {
    // If the size has changed since the last layout, the layout is recomputed before painting.
    if (layout_.client() != size()) relayout();
    QPainter painter(this);
    painter.setFont(font());
    PaintHexDump(painter, model_, layout_, colours_, paintState(), palette(), glyphs_);
}

void HexDump::resizeEvent(QResizeEvent*) {
    closeEditor();
    relayout();
}

void HexDump::changeEvent(QEvent* event) {
    // Disabling closes the editor. A font change also passes the font to glyphs_ and relays out,
    // since cell sizes follow the font.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) closeEditor();
    if (event->type() == QEvent::FontChange) {
        glyphs_.setFont(font());
        closeEditor();
        relayout();
    }
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void HexDump::focusInEvent(QFocusEvent* event) {
    // The focused state is part of paintState, so a focus change repaints.
    update();
    QWidget::focusInEvent(event);
}

void HexDump::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

int HexDump::firstValueColumn() const {
    // Scans from Hex upward and returns the first shown value column, or -1 when none is shown.
    for (int k = int(DumpKind::Hex); k < kDumpKinds; ++k)
        if (model_.has(ColumnStyle(DumpKind(k)))) return ColumnFieldOf(DumpKind(k));
    return -1;
}

bool HexDump::mayEdit(int field) const {
    if (!IsBarField(field) && !IsColumnField(field)) return false;
    // Only bar and column fields qualify. The read-only style blocks value fields but not the
    // address field, whose edit only moves the selection.
    return IsAddressField(field) || !model_.has(kReadOnly);
}

void HexDump::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    int move = -1;
    switch (event->key()) {
        case Qt::Key_Home: move = ctrl ? kActionFirst : kActionRowStart; break;
        case Qt::Key_End: move = ctrl ? kActionLast : kActionRowEnd; break;
        case Qt::Key_Left: move = kActionLeft; break;
        case Qt::Key_Right: move = kActionRight; break;
        case Qt::Key_Up: move = kActionUp; break;
        case Qt::Key_Down: move = kActionDown; break;
        case Qt::Key_PageUp: move = kActionPageUp; break;
        case Qt::Key_PageDown: move = kActionPageDown; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter edits the selected element in the first shown value column.
            openEditor(model_.selectionStart(), firstValueColumn());
            event->accept();
            return;
        default: break;
    }
    if (move >= 0) {
        doMove(move);
        event->accept();
        return;
    }
    if (ctrl) {
        const int key = event->key();
        // Ctrl with H, D, B, O or A picks a bar kind; Address marks any other key.
        const DumpKind kind = key == Qt::Key_H   ? DumpKind::Hex
                              : key == Qt::Key_D ? DumpKind::Dec
                              : key == Qt::Key_B ? DumpKind::Bin
                              : key == Qt::Key_O ? DumpKind::Oct
                              : key == Qt::Key_A ? DumpKind::Char
                                                 : DumpKind::Address;
        if (kind != DumpKind::Address) {
            // The key is accepted even when that bar is not shown, so it never reaches the base
            // handler.
            if (model_.has(BarStyle(kind))) openEditor(model_.selectionStart(), BarFieldOf(kind));
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void HexDump::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const DumpHit hit = layout_.hitTest(event->position().toPoint(), model_.top(), model_.count());
    // Only a hit on an element of a value column selects. kColumnField hits and gaps are ignored,
    // though the widget has already taken focus.
    if (!IsColumnField(hit.field) || hit.field == kColumnField || hit.element < 0) return;
    closeEditor();
    model_.select(hit.element, hit.element);
    // Dragging extends the selection only when the range-selection style is on.
    tracking_ = model_.has(kRangeSelection);
    update();
}

void HexDump::mouseMoveEvent(QMouseEvent* event) {
    const DumpHit hit = layout_.hitTest(event->position().toPoint(), model_.top(), model_.count());
    setHover(hit);
    if (tracking_ && IsColumnField(hit.field) && hit.field != kColumnField && hit.element >= 0) {
        model_.extendTo(hit.element);
        update();
    }
}

void HexDump::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !tracking_) return;
    tracking_ = false;
    // rangeSelected is emitted only for drags that covered more than one element; a plain click
    // emits nothing.
    if (model_.selectionLength() > 1) Q_EMIT rangeSelected(model_.selectionStart(), model_.selectionEnd());
}

void HexDump::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const DumpHit hit = layout_.hitTest(event->position().toPoint(), model_.top(), model_.count());
    if (editor_) {
        // A double click outside every field returns focus to the open editor and keeps it open.
        if (hit.field < 0) {
            editor_->setFocus();
            return;
        }
        // Any other double click commits an open value edit first; an open address edit is closed
        // without being applied.
        if (!IsAddressField(editedField_)) acceptEdit();
        closeEditor();
    }
    if (!mayEdit(hit.field)) return;
    if (IsColumnField(hit.field) && hit.field != kColumnField) model_.select(hit.element, hit.element);
    // A kColumnField hit opens the editor on the hit element without selecting it; other fields
    // use the selection start.
    openEditor(hit.field == kColumnField ? hit.element : model_.selectionStart(), hit.field);
}

void HexDump::wheelEvent(QWheelEvent* event) {
    // One row per notch; a fine-grained wheel adds up to whole notches.
    wheelDelta_ += event->angleDelta().y();
    // Integer division keeps the remainder: deltas of 60 and 60 make one step, and -150 makes -1
    // and leaves -30. A positive step moves the top back by that many rows.
    const int steps = wheelDelta_ / 120;
    wheelDelta_ -= steps * 120;
    if (steps != 0 && model_.elementsPerRow() > 0)
        changeTop(model_.top() - qsizetype(steps) * model_.elementsPerRow());
    event->accept();
}

void HexDump::leaveEvent(QEvent*) { setHover({}); }

bool HexDump::openEditor(qsizetype element, int field) {
    if (!mayEdit(field) || element < 0 || element >= model_.count()) return false;
    const DumpKind kind = KindOfField(field);
    // The element must exist, and the field's column or bar must be shown.
    if (IsColumnField(field) && !model_.has(ColumnStyle(kind))) return false;
    if (IsBarField(field) && !model_.has(BarStyle(kind))) return false;
    closeEditor();
    // Scrolls before measuring, so the cell rectangle is taken at its on-screen place.
    if (model_.scrollIntoView(element)) afterTopChanged();
    QRect cell;
    if (IsBarField(field)) {
        const DumpBarField* f = layout_.barField(kind);
        if (f) cell = f->valueRect;
    } else {
        cell = layout_.elementRect(kind, element, model_.top());
    }
    // An invalid rectangle leaves no editor open, since the previous one is already closed.
    if (!cell.isValid()) return false;

    auto* edit = new NumEdit(this);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(font());
    edit->setTextMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) edit->setColour(i, colours_[size_t(kEditorText + i)], false);
    if (kind == DumpKind::Address) {
        const qint64 first = model_.addressOffset();
        // The address editor accepts only addresses inside the buffer: offset 0x1000 with 256
        // elements allows 0x1000 to 0x10FF, typed in hex.
        edit->setValue(uint32_t(model_.addressOf(element)), NumBase::Hex, 0, uint32_t(first),
                       uint32_t(first + model_.count() - 1));
    } else {
        // Word elements give the editor a width argument of 2 instead of 1.
        edit->setValue(model_.value(element), BaseOf(kind), model_.has(kWordElements) ? 2 : 1);
    }
    // Wide enough for the text and the line edit's own margins, centred on the cell.
    const int wanted = QFontMetrics(font()).horizontalAdvance(QString(edit->rules().digits() + 1, u'0')) + 6;
    const int width = std::max(cell.width(), wanted);
    // The text width uses one more digit than the rules allow, plus 6 pixels; the editor is at
    // least as wide as the cell and centred on it.
    edit->setGeometry(cell.center().x() - width / 2 + 1, cell.top(), width, cell.height());
    connect(edit, &NumEdit::actionRequested, this,
            [this](int action, unsigned value, int) { editorAction(action, value); });
    editor_ = edit;
    editedElement_ = element;
    editedField_ = field;
    edit->show();
    edit->selectAll();
    edit->setFocus(Qt::OtherFocusReason);
    update();
    return true;
}

void HexDump::closeEditor() {
    if (!editor_) return;
    NumEdit* edit = editor_;
    editor_ = nullptr;
    const bool hadFocus = edit->hasFocus();
    // Disconnected first, so a late actionRequested cannot reach this widget.
    edit->disconnect(this);
    edit->hide();
    edit->deleteLater();  // it may be inside its own key handler
    editedElement_ = -1;
    editedField_ = -1;
    // Focus comes back to the dump only if the editor had it.
    if (hadFocus) setFocus(Qt::OtherFocusReason);
    update();
}

void HexDump::acceptEdit() {
    if (!editor_ || !editor_->isValid() || !editor_->isChanged()) return;
    const unsigned value = editor_->value();
    if (IsAddressField(editedField_)) {
        // The typed address minus the offset gives the element: 0x1010 with offset 0x1000 selects
        // element 16.
        const qsizetype element = qsizetype(value) - qsizetype(model_.addressOffset());
        model_.select(element, element);
        if (model_.scrollIntoView(model_.selectionStart())) afterTopChanged();
        update();
        return;
    }
    // An unchanged value emits nothing; the model is left as is, and only valueEdited carries a
    // new value out.
    if (value == model_.value(editedElement_)) return;
    Q_EMIT valueEdited(editedElement_, value);
    update();
}

int HexDump::nextField(int field, bool forward) const {
    const bool bar = IsBarField(field);
    int kind = int(KindOfField(field));
    // Steps through the kinds with wraparound, skipping those not shown in the same bar or column
    // role; if none is shown, the field is kept.
    for (int tries = 0; tries < kDumpKinds; ++tries) {
        kind += forward ? 1 : -1;
        if (kind >= kDumpKinds) kind = int(DumpKind::Hex);
        if (kind < int(DumpKind::Hex)) kind = kDumpKinds - 1;
        const uint32_t style = bar ? BarStyle(DumpKind(kind)) : ColumnStyle(DumpKind(kind));
        if (model_.has(style)) return bar ? BarFieldOf(DumpKind(kind)) : ColumnFieldOf(DumpKind(kind));
    }
    return field;
}

void HexDump::editorAction(int action, unsigned) {
    if (!editor_) return;
    if (action == kActionCancel) {
        closeEditor();
        return;
    }
    if (action == kActionEnter) {
        acceptEdit();
        closeEditor();
        return;
    }
    if (action >= kActionHex) {
        // Actions from kActionHex onward map in order to kinds from Hex, and reopen the editor on
        // that kind's bar.
        const DumpKind kind = DumpKind(int(DumpKind::Hex) + action - kActionHex);
        if (model_.has(BarStyle(kind)) && !model_.has(kReadOnly)) openEditor(editedElement_, BarFieldOf(kind));
        return;
    }
    // An address editor ignores moves and field changes.
    if (IsAddressField(editedField_)) return;
    int field = editedField_;
    acceptEdit();
    if (!editor_) return;  // the owner reset the data while handling the edit
    closeEditor();
    if (action == kActionNextField || action == kActionPrevField)
        field = nextField(field, action == kActionNextField);
    else if (model_.move(action))
        afterTopChanged();
    // Reopens on the new selection, so keyboard movement keeps editing from cell to cell.
    openEditor(model_.selectionStart(), field);
}

}  // namespace nalor::gui
