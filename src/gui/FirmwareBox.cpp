/*
 * Shows the firmware text in a read-only box that cannot take focus, and recolours it.
 * FirmwareBoxAlarm decides the alarm state, and showText repaints the Base and Text roles to
 * match.
 */
#include "gui/FirmwareBox.h"

#include <cstring>

#include "station/StationStartup.h"

namespace nalor::gui {

bool FirmwareBoxAlarm(const std::string& text, const StationSettings& settings) {
    if (settings.fwVersion[0] != '\0') return false;
    return text == kRamCodeMissingText;
}

FirmwareBox::FirmwareBox(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("firmwareBox"));
}

void FirmwareBox::showText(const std::string& text, const StationSettings& settings) {
    setText(QString::fromStdString(text));
    setCursorPosition(0);
    alarm_ = FirmwareBoxAlarm(text, settings);
    QPalette p = palette();
    const QPalette normal = QPalette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Without an alarm, the base takes the default palette's Button colour rather than Base.
        // All three colour groups are set, so the colouring holds when the window is inactive or
        // the box is disabled.
        p.setColor(group, QPalette::Base, alarm_ ? QColor(255, 0, 0) : normal.color(group, QPalette::Button));
        p.setColor(group, QPalette::Text, alarm_ ? QColor(255, 255, 255) : normal.color(group, QPalette::WindowText));
    }
    setPalette(p);
}

}  // namespace nalor::gui
