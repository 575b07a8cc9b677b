#pragma once
// What every page of the SSD Info dialog has: its message list with the sink the tools write
// to, and the buttons that start its actions, which stay disabled while any action runs.
#include <QPushButton>
#include <QWidget>
#include <vector>

#include "gui/SsdInfoBench.h"
#include "gui/ToolLineSink.h"
#include "gui/ToolMessageList.h"

namespace nalor::gui {

class SsdInfoPage : public QWidget {
    Q_OBJECT
public:
    SsdInfoPage(SsdInfoBench& bench, int listPixelHeight, QWidget* parent);

    ToolMessageList* messageList() const { return list_; }

protected:
    // A button with a bold font of the given pixel height, disabled while an action runs.
    QPushButton* actionButton(const QString& text, int pixelHeight);
    // Another control that is disabled while an action runs.
    void holdWhileRunning(QWidget* control) { held_.push_back(control); }
    // Starts work on the worker; done runs on the window's thread when it has ended.
    bool startAction(SsdInfoBench::Work work, std::function<void()> done = {});
    virtual void setRunning(bool running);

    SsdInfoBench& bench_;
    ToolMessageList* list_;
    ToolLineSink* lines_;
    ToolProgress noProgress_;
    ToolProgress* progress_ = &noProgress_;  // the page's progress view, if it has one

private:
    std::vector<QWidget*> held_;
};

}  // namespace nalor::gui
