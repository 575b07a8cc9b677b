#pragma once
// The "Erase Count" and "Bad Block Info" pages: Analysis lists the drive's table, Save writes
// the list as text. The two differ only in the analysis they run and the save's title.
#include "gui/SsdInfoPage.h"
#include "tools/ToolContext.h"

namespace nalor::gui {

struct AnalysisKind {
    const char* objectName;
    bool (*analyse)(ToolEnvironment& env, ToolPageState& page);
    const char* saveTitle;
};

// The two pages.
extern const AnalysisKind kEraseCountAnalysis;
extern const AnalysisKind kBadBlockAnalysis;

class AnalysisPage final : public SsdInfoPage {
    Q_OBJECT
public:
    AnalysisPage(const AnalysisKind& kind, SsdInfoBench& bench, QWidget* parent);

    void analyse();
    void save();
    QPushButton* analysisButton() const { return analysis_; }
    QPushButton* saveButton() const { return save_; }

private:
    const AnalysisKind& kind_;
    ToolPageState page_;
    QPushButton* analysis_;
    QPushButton* save_;
};

}  // namespace nalor::gui
