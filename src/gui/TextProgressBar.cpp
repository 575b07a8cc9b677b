/*
 * A self-painted progress bar that fills the left part of its width in proportion to the position
 * within the range. It draws its text centred twice, clipped once to the bar and once to the rest,
 * so each part shows the text in its own colour. setPosition repaints only when the filled length
 * in pixels changes.
 */
#include "gui/TextProgressBar.h"

#include <QPainter>
#include <QPalette>

namespace nalor::gui {

TextProgressBar::TextProgressBar(QWidget* parent) : QWidget(parent) {
    const QPalette p = palette();
    barColour_ = p.color(QPalette::Highlight);
    backgroundColour_ = p.color(QPalette::Base);
    // Text over the background takes the bar colour and text over the bar takes the background
    // colour, so the two sides swap colours.
    textOverBackground_ = p.color(QPalette::Highlight);
    textOverBar_ = p.color(QPalette::Base);
    // Painting covers the whole bar.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double TextProgressBar::fraction() const {
    // An empty or inverted range counts as no progress.
    if (minimum_ >= maximum_) return 0.0;
    return double(position_ - minimum_) / double(maximum_ - minimum_);
}

// E.g. width 120, range 0..200, position 50: fraction 0.25, length 30.
int TextProgressBar::barLength() const { return int(width() * fraction()); }

void TextProgressBar::requestRepaint() {
    ++repaintRequests_;
    update();
}

int TextProgressBar::setPosition(int position) {
    const int old = position_;
    position_ = position;
    const int length = barLength();
    // Positions that give the same pixel length cause no repaint.
    if (length != lastBarLength_) {
        lastBarLength_ = length;
        requestRepaint();
    }
    return old;
}

void TextProgressBar::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void TextProgressBar::setShowText(bool show) {
    if (show == showText_) return;
    showText_ = show;
    requestRepaint();
}

void TextProgressBar::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    if (showText_) requestRepaint();
}

QString TextProgressBar::shownText() const {
    if (!showText_) return {};
    if (!text_.isEmpty()) return text_;
    // Without set text the percentage is shown, truncated: a fraction of 0.256 shows 25%.
    return QStringLiteral("%1%").arg(int(fraction() * 100));
}

QSize TextProgressBar::sizeHint() const { return {120, 20}; }

void TextProgressBar::resizeEvent(QResizeEvent* event) {
    // Resetting the cached length makes the next setPosition repaint at the new width.
    lastBarLength_ = -1;
    QWidget::resizeEvent(event);
}

void TextProgressBar::paintEvent(QPaintEvent*) {
    // With an empty range nothing is painted.
    if (minimum_ >= maximum_) return;
    QPainter painter(this);
    const QRect all = rect();
    const int length = barLength();
    const QRect bar(all.left(), all.top(), length, all.height());
    const QRect rest(all.left() + length, all.top(), all.width() - length, all.height());
    painter.fillRect(bar, barColour_);
    painter.fillRect(rest, backgroundColour_);
    const QString shown = shownText();
    if (shown.isEmpty()) return;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    painter.setFont(font);
    // Clipping to each part in turn lets one centred string change colour where the bar ends.
    painter.setClipRect(bar);
    painter.setPen(textOverBar_);
    painter.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.setClipRect(rest);
    painter.setPen(textOverBackground_);
    painter.drawText(all, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

}  // namespace nalor::gui
