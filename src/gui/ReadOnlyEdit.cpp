/*
 * A plain text edit turned into a display: no editing, selection, focus, context menu or scroll
 * bars, and lines wrap at the widget width. The text and background colours live in two fields,
 * and every change to them is pushed into the palette by applyColours.
 */
#include "gui/ReadOnlyEdit.h"

#include <QPalette>

namespace nalor::gui {

ReadOnlyEdit::ReadOnlyEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFrameShape(QFrame::StyledPanel);
    // The background starts as the palette's button colour. The text colour starts black from its
    // field initialiser.
    background_ = palette().color(QPalette::Button);
    applyColours();
}

void ReadOnlyEdit::setTextColour(QColor colour) {
    if (colour == text_) return;
    text_ = colour;
    applyColours();
}

void ReadOnlyEdit::setBackgroundColour(QColor colour) {
    if (colour == background_) return;
    background_ = colour;
    applyColours();
}

void ReadOnlyEdit::setTextIfChanged(const QString& text) {
    if (text == toPlainText()) return;
    setPlainText(text);
}

void ReadOnlyEdit::applyColours() {
    QPalette p = palette();
    // All three colour groups get the same colours, so the box keeps them while the window is
    // inactive or the widget is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, background_);
        p.setColor(group, QPalette::Text, text_);
    }
    setPalette(p);
}

}  // namespace nalor::gui
