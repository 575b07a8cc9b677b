#pragma once
// The "Basic Info" page: Flash Info, SSD Info, Get Defect, R/W Test, the ODBT tools' function
// box with Run, their progress, position and elapsed time, and the message list with its
// context menu "ODBT_TOOL" (Clear and the four saves).
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <array>

#include "gui/SsdInfoPage.h"
#include "tools/ToolContext.h"

namespace nalor::gui {

class BasicInfoPage final : public SsdInfoPage {
    Q_OBJECT
public:
    BasicInfoPage(SsdInfoBench& bench, QWidget* parent);

    // Runs one action code (1 to 4) as its button does.
    void runAction(int action);
    // "Run" with the function box's entry.
    void runFunction();

    QPushButton* button(int action) const;  // 1 Flash Info .. 4 R/W Test
    QPushButton* runButton() const { return run_; }
    QComboBox* functionBox() const { return functions_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* positionText() const { return position_; }
    QLabel* elapsedText() const { return elapsed_; }
    // The context menu; its actions in order: Clear, the messages, S Block, Code Group, Para Group.
    QMenu* contextMenu() const { return menu_; }

private:
    void showContextMenu(const QPoint& at);
    void saveMessages();
    void setRunning(bool running) override;

    ToolPageState page_;
    std::array<QPushButton*, 4> buttons_{};
    QComboBox* functions_;
    QPushButton* run_;
    QProgressBar* bar_;
    QLabel* position_;
    QLabel* elapsed_;
    ToolProgressView* progressView_;
    QMenu* menu_;
};

}  // namespace nalor::gui
