/*
 * Paints the port icons with QPainter into transparent square pixmaps and caches each icon and
 * size pair for the life of the program. Each Draw function places its shapes as fractions of the
 * side s, so one drawing serves every size. PortIconPixmap picks the drawing, and WindowIcon
 * builds the application icon from the drive drawing at four sizes.
 */
#include "gui/PortIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace nalor::gui {
namespace {

// A 2.5-inch drive seen from above, with its activity lamp.
void DrawDrive(QPainter& p, double s) {
    p.setPen(QPen(QColor(40, 40, 48), s * 0.04));
    p.setBrush(QColor(96, 104, 120));
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.08, s * 0.76, s * 0.84), s * 0.08, s * 0.08);
    p.setBrush(QColor(200, 204, 212));
    p.drawRoundedRect(QRectF(s * 0.22, s * 0.18, s * 0.56, s * 0.44), s * 0.04, s * 0.04);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 48));
    // Five connector pins along the lower edge, 0.1 s apart.
    for (int i = 0; i < 5; ++i) p.drawRect(QRectF(s * (0.24 + 0.1 * i), s * 0.74, s * 0.06, s * 0.12));
    p.setBrush(QColor(80, 220, 255));
    p.drawEllipse(QPointF(s * 0.7, s * 0.68), s * 0.05, s * 0.05);
}

// An empty bay: a dashed outline.
void DrawVacant(QPainter& p, double s) {
    QPen pen(QColor(150, 150, 160), s * 0.05, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.14, s * 0.1, s * 0.72, s * 0.8), s * 0.08, s * 0.08);
}

void DrawPass(QPainter& p, double s) {
    p.setPen(QPen(QColor(20, 90, 20), s * 0.04));
    p.setBrush(QColor(40, 170, 40));
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    QPen tick(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    QPainterPath path;
    path.moveTo(s * 0.28, s * 0.52);
    path.lineTo(s * 0.44, s * 0.68);
    path.lineTo(s * 0.72, s * 0.34);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void DrawFail(QPainter& p, double s) {
    p.setPen(QPen(QColor(110, 0, 0), s * 0.04));
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    p.setPen(QPen(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
    p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
}

}  // namespace

QPixmap PortIconPixmap(PortIcon icon, int size) {
    // No icon, or a size of zero or less, gives a null pixmap that is never cached.
    if (icon == PortIcon::None || size <= 0) return {};
    static QHash<quint64, QPixmap> cache;
    // The icon's number goes in the high 32 bits and the size in the low ones, so each pair has
    // its own entry.
    const quint64 key = (quint64(int(icon)) << 32) | quint64(size);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QPixmap pixmap(size, size);
    // Transparent, so only the drawn shapes cover whatever lies behind the label.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    switch (icon) {
        case PortIcon::Drive: DrawDrive(p, s); break;
        case PortIcon::Vacant: DrawVacant(p, s); break;
        case PortIcon::Pass: DrawPass(p, s); break;
        case PortIcon::Fail: DrawFail(p, s); break;
        case PortIcon::None: break;
    }
    // Painting is ended before the pixmap is stored and returned.
    p.end();
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon WindowIcon() {
    QIcon icon;
    // Each size goes through the cache, so later calls at 16 to 64 pixels reuse these pixmaps.
    for (int size : {16, 32, 48, 64}) icon.addPixmap(PortIconPixmap(PortIcon::Drive, size));
    return icon;
}

}  // namespace nalor::gui
