#pragma once
// The firmware box: the RAM code text of the loaded configuration or the FW_VERSION override,
// white on red only when the code file gave no RAM code.
#include <QLineEdit>
#include <string>

#include "config/StationSettings.h"

namespace nalor::gui {

// Red exactly for " RAM Code: Not exist or Error!" from the code file; an FW_VERSION override
// is never red, whatever it says.
bool FirmwareBoxAlarm(const std::string& text, const StationSettings& settings);

class FirmwareBox final : public QLineEdit {
    Q_OBJECT
public:
    explicit FirmwareBox(QWidget* parent = nullptr);
    void showText(const std::string& text, const StationSettings& settings);
    bool alarm() const { return alarm_; }

private:
    bool alarm_ = false;
};

}  // namespace nalor::gui
