/*
 * Builds the "Yield Result" box: four bold, right-aligned value labels in a form, Pass in blue and
 * Fail in red, starting with the texts FormatYieldTexts gives for an empty input. showTexts and
 * shownTexts move a YieldTexts record into and out of the labels as std::string, so callers set
 * and read the display only through that record. The reset and save actions belong to the box and
 * are only offered in a menu built on each context-menu event. What they do is left to whoever
 * connects to them through the accessors.
 */
#include "gui/YieldGroup.h"

#include <QContextMenuEvent>
#include <QFormLayout>
#include <QMenu>

namespace nalor::gui {
namespace {

// An invalid colour, such as a default QColor(), leaves the palette alone, so the Yield and Count
// labels keep the style's text colour.
QLabel* ValueLabel(QWidget* parent, QColor colour) {
    auto* label = new QLabel(QStringLiteral("0"), parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setMinimumWidth(90);
    QFont font = label->font();
    font.setBold(true);
    // The size grows by 15 %, e.g. 10 pt becomes 11.5 pt.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    if (colour.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    }
    return label;
}

}  // namespace

YieldGroup::YieldGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("Yield Result"), parent),
      pass_(ValueLabel(this, QColor(0, 0, 255))),
      fail_(ValueLabel(this, QColor(255, 0, 0))),
      yield_(ValueLabel(this, QColor())),
      count_(ValueLabel(this, QColor())),
      reset_(new QAction(QStringLiteral("Reset Yield Resut"), this)),
      save_(new QAction(QStringLiteral("Save as File..."), this)) {
    setObjectName(QStringLiteral("yieldGroup"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Pass:"), pass_);
    form->addRow(QStringLiteral("Fail:"), fail_);
    form->addRow(QStringLiteral("Yield:"), yield_);
    form->addRow(QStringLiteral("Count:"), count_);
    showTexts(FormatYieldTexts({}));
}

void YieldGroup::showTexts(const YieldTexts& t) {
    pass_->setText(QString::fromStdString(t.pass));
    fail_->setText(QString::fromStdString(t.fail));
    yield_->setText(QString::fromStdString(t.yield));
    count_->setText(QString::fromStdString(t.count));
}

YieldTexts YieldGroup::shownTexts() const {
    return {pass_->text().toStdString(), fail_->text().toStdString(), yield_->text().toStdString(),
            count_->text().toStdString()};
}

void YieldGroup::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(reset_);
    menu.addAction(save_);
    // From the keyboard the menu opens at the group's top-left corner, 5 pixels in.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(5, 5)) : event->globalPos();
    menu.exec(at);
    // Accepting the event stops it from also reaching the parent widget.
    event->accept();
}

}  // namespace nalor::gui
