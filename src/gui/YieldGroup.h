#pragma once
// The Yield Result group: Pass (blue), Fail (red), Yield and Count, and its menu on a right
// click or the context-menu key: "Reset Yield Resut" and "Save as File...".
#include <QAction>
#include <QGroupBox>
#include <QLabel>

#include "station/YieldCounters.h"

namespace nalor::gui {

class YieldGroup final : public QGroupBox {
    Q_OBJECT
public:
    explicit YieldGroup(QWidget* parent = nullptr);

    void showTexts(const YieldTexts& texts);
    YieldTexts shownTexts() const;

    QAction* resetAction() const { return reset_; }
    QAction* saveAction() const { return save_; }
    QLabel* passLabel() const { return pass_; }
    QLabel* failLabel() const { return fail_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QLabel* pass_;
    QLabel* fail_;
    QLabel* yield_;
    QLabel* count_;
    QAction* reset_;
    QAction* save_;
};

}  // namespace nalor::gui
