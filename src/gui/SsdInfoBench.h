#pragma once
// What the SSD Info dialog's pages share: the drives over the running station, the questions
// and save dialogs over the dialog, and the one worker that runs a page action at a time, with a
// configuration snapshot taken when the action starts.
#include <QObject>
#include <functional>
#include <thread>

#include "config/ProductionConfig.h"
#include "gui/ToolQuestions.h"
#include "gui/ToolSaveDialog.h"
#include "gui/ToolStationDrives.h"
#include "platform/Clock.h"
#include "tools/ToolContext.h"

namespace nalor {
class Station;
}

namespace nalor::gui {

class SsdInfoBench final : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void(ToolEnvironment& env)>;

    // Questions and save dialogs open over dialog.
    SsdInfoBench(Station& station, QWidget* dialog);
    ~SsdInfoBench() override;

    ToolStationDrives& drives() { return drives_; }
    ToolQuestions& questions() { return *questions_; }
    ToolSaveDialog& saves() { return *saves_; }
    bool busy() const { return busy_; }

    // Runs work on the worker with the page's lines and progress; done follows on the window's
    // thread after the last line has been shown. False, with nothing done, while an action runs.
    bool run(ToolLines& lines, ToolProgress& progress, Work work, std::function<void()> done = {});
    // Runs quick page work on the window's thread (no drive access).
    void runHere(ToolLines& lines, ToolProgress& progress, const Work& work);
    // Ends open questions unanswered, waits for the running action and closes what it left open.
    void shutdown();

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    ToolEnvironment environment(ToolLines& lines, ToolProgress& progress);
    void finish(const std::function<void()>& done);

    Station& station_;
    ToolStationDrives drives_;
    ToolQuestions* questions_;
    ToolSaveDialog* saves_;
    RealClock clock_;
    ProductionConfig config_{};
    std::jthread worker_;
    bool busy_ = false;
};

}  // namespace nalor::gui
