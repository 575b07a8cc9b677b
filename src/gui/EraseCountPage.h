#pragma once
// The "Erase Count" page: Analysis lists the drive's table, Save writes the list as text.
#include "gui/SsdInfoPage.h"
#include "tools/ToolContext.h"

namespace nalor::gui {

class EraseCountPage final : public SsdInfoPage {
    Q_OBJECT
public:
    EraseCountPage(SsdInfoBench& bench, QWidget* parent);

    void analyse();
    void save();
    QPushButton* analysisButton() const { return analysis_; }
    QPushButton* saveButton() const { return save_; }

private:
    ToolPageState page_;
    QPushButton* analysis_;
    QPushButton* save_;
};

}  // namespace nalor::gui
