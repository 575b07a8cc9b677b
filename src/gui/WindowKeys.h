#pragma once
// The main window's keys, wherever the focus is inside it: the space bar requests a run (also in
// a text field and while Start is disabled); Enter and Escape do nothing. Installed on the
// application so that no child widget sees these keys first.
#include <QObject>
#include <functional>

class QWidget;

namespace nalor::gui {

class WindowKeys final : public QObject {
    Q_OBJECT
public:
    WindowKeys(QWidget& window, std::function<void()> start);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    std::function<void()> start_;
};

}  // namespace nalor::gui
