/*
 * Lays the port boxes out on a four-column grid and hands each station snapshot entry to its box.
 * showBoxes relies on each box's own version check. showResults keeps the last endedWorkers count
 * seen per port and rebuilds a port's tool tip only when that count moves.
 */
#include "gui/PortGrid.h"

#include <QGridLayout>

namespace nalor::gui {

PortGrid::PortGrid(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    for (int i = 0; i < kPortCount; ++i) {
        boxes_[size_t(i)] = new PortBoxWidget(i, this);
        // Port i sits at row i / 4 and column i % 4, so port 5 is at row 1, column 1.
        grid->addWidget(boxes_[size_t(i)], i / 4, i % 4);
    }
    for (int i = 0; i < 4; ++i) {
        grid->setRowStretch(i, 1);
        grid->setColumnStretch(i, 1);
    }
}

int PortGrid::showBoxes(const std::array<PortBoxSnapshot, kPortCount>& boxes) {
    int redrawn = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        PortBoxWidget* w = boxes_[i];
        const uint64_t before = w->shownVersion();
        w->showSnapshot(boxes[i]);
        if (w->shownVersion() != before) ++redrawn;
    }
    return redrawn;
}

void PortGrid::showResults(const std::array<PortRunRecord, kPortCount>& results) {
    for (size_t i = 0; i < results.size(); ++i) {
        const PortRunRecord& r = results[i];
        // shownResults_ starts at 0, so a port whose endedWorkers is still 0 gets no tool tip.
        if (r.endedWorkers == shownResults_[i]) continue;
        shownResults_[i] = r.endedWorkers;
        QString tip = QStringLiteral("Last run: %1").arg(QString::fromLatin1(PortOutcomeName(r.outcome)));
        if (r.verdict != Verdict::None) tip += QStringLiteral(", verdict %1").arg(QString::fromLatin1(VerdictName(r.verdict)));
        if (!r.errorText.empty()) tip += QStringLiteral("\n") + QString::fromStdString(r.errorText);
        if (r.link.hasSense)
            tip += QStringLiteral("\nSCSI sense %1/%2/%3")
                       .arg(r.link.senseKey, 0, 16)
                       .arg(r.link.asc, 2, 16, QLatin1Char('0'))
                       .arg(r.link.ascq, 2, 16, QLatin1Char('0'));
        boxes_[i]->setToolTip(tip);
    }
}

}  // namespace nalor::gui
