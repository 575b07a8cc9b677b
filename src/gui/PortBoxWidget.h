#pragma once
// One station port's box: title, status text in the state's colours, icon, text progress bar
// and result label, drawn from a PortBoxSnapshot.
#include <QGroupBox>
#include <QLabel>

#include "gui/ReadOnlyEdit.h"
#include "gui/TextProgressBar.h"
#include "station/PortBox.h"

namespace nalor::gui {

class PortBoxWidget final : public QGroupBox {
    Q_OBJECT
public:
    explicit PortBoxWidget(int port, QWidget* parent = nullptr);

    // Shows the snapshot; the parts that did not change are left alone.
    void showSnapshot(const PortBoxSnapshot& snapshot);
    uint64_t shownVersion() const { return version_; }
    int port() const { return port_; }

    PortBoxState state() const { return state_; }
    PortIcon icon() const { return icon_; }
    ReadOnlyEdit* statusEdit() const { return status_; }
    TextProgressBar* progressBar() const { return progress_; }
    QLabel* resultLabel() const { return result_; }
    QLabel* iconLabel() const { return iconLabel_; }

private:
    int port_;
    uint64_t version_ = 0;
    bool shownOnce_ = false;
    PortBoxState state_ = PORT_UNASSIGNED;
    PortIcon icon_ = PortIcon::None;
    ReadOnlyEdit* status_;
    QLabel* iconLabel_;
    TextProgressBar* progress_;
    QLabel* result_;
};

// The status text as a text box shows it: CR LF line ends as single line breaks.
QString StatusDisplayText(const std::string& status);

}  // namespace nalor::gui
