/*
 * Draws one port's group box from PortBoxSnapshot values: a status text box, an icon, a result
 * label and a text progress bar, laid out on a grid. showSnapshot is the update path and skips a
 * snapshot whose version matches the last one shown. Within a new snapshot, the title, the icon
 * and the result label are set only when they differ.
 */
#include "gui/PortBoxWidget.h"

#include <QGridLayout>

#include "gui/PortIcons.h"

namespace nalor::gui {
namespace {

constexpr int kIconSize = 36;

QColor ColourOf(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

}  // namespace

QString StatusDisplayText(const std::string& status) {
    QString text = QString::fromStdString(status);
    // The order matters: each CR LF becomes one line break before lone CRs are converted, so
    // "a\r\nb\r\n" ends as "a\nb" once the trailing break is chopped.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

PortBoxWidget::PortBoxWidget(int port, QWidget* parent)
    : QGroupBox(parent),
      port_(port),
      status_(new ReadOnlyEdit(this)),
      iconLabel_(new QLabel(this)),
      progress_(new TextProgressBar(this)),
      result_(new QLabel(this)) {
    setObjectName(QStringLiteral("portBox%1").arg(port + 1));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    QFont small = status_->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    status_->setFont(small);
    status_->setMinimumHeight(64);
    iconLabel_->setFixedSize(kIconSize, kIconSize);
    iconLabel_->setAlignment(Qt::AlignCenter);
    result_->setAlignment(Qt::AlignCenter);
    result_->setMinimumWidth(kIconSize + 8);
    QFont resultFont = result_->font();
    resultFont.setBold(true);
    result_->setFont(resultFont);
    progress_->setRange(0, 100);
    progress_->setShowText(false);
    progress_->setFixedHeight(18);
    // The status box spans rows 0 and 1 of column 0, the icon and the result label stack in column
    // 1, and the progress bar runs across both columns in row 2.
    grid->addWidget(status_, 0, 0, 2, 1);
    grid->addWidget(iconLabel_, 0, 1, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(result_, 1, 1, Qt::AlignHCenter | Qt::AlignTop);
    grid->addWidget(progress_, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
    // Until the first snapshot arrives, the box shows the unassigned state's colours.
    const PortBoxColours colours = ColoursOf(PORT_UNASSIGNED);
    status_->setBackgroundColour(ColourOf(colours.background));
    status_->setTextColour(ColourOf(colours.text));
}

void PortBoxWidget::showSnapshot(const PortBoxSnapshot& s) {
    // shownOnce_ lets the first snapshot through even when its version equals the initial 0.
    if (shownOnce_ && s.version == version_) return;
    shownOnce_ = true;
    version_ = s.version;
    const QString title = QString::fromStdString(s.title);
    if (title != this->title()) setTitle(title);
    state_ = s.state;
    status_->setBackgroundColour(ColourOf(s.colours.background));
    status_->setTextColour(ColourOf(s.colours.text));
    status_->setTextIfChanged(StatusDisplayText(s.status));
    // A port without a title is not a station port: no picture.
    const PortIcon icon = s.title.empty() ? PortIcon::None : s.icon;
    if (icon != icon_) {
        icon_ = icon;
        iconLabel_->setPixmap(PortIconPixmap(icon, kIconSize));
    }
    progress_->setShowText(s.progressTextVisible);
    progress_->setText(QString::fromStdString(s.progressText));
    progress_->setPosition(s.progressPercent);
    const QString label = QString::fromStdString(s.resultLabel);
    if (label != result_->text()) result_->setText(label);
}

}  // namespace nalor::gui
