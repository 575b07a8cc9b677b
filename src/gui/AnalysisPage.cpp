/*
 * Builds one page class for both flash-table pages, parameterised by an AnalysisKind that supplies
 * the object name, the analysis function and the save title. The constructor places a row with the
 * Analysis and Save buttons above the message list. Each button hands a lambda to startAction,
 * which runs it later with a ToolEnvironment. The kind is held by reference, so it must outlive
 * the page; the two namespace-level constants below meet that.
 */
#include "gui/AnalysisPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tools/BasicInfoTools.h"
#include "tools/FlashAnalysisTools.h"

namespace nalor::gui {
namespace {

constexpr int kButtonPixels = 12;
constexpr int kListPixels = 15;  // Courier New, height 15, thin

}  // namespace

// Each entry names the page's object name, the analysis it runs and the title passed to the save.
const AnalysisKind kEraseCountAnalysis{"eraseCountPage", &AnalyseEraseCounts, kSaveEraseCountTitle};
const AnalysisKind kBadBlockAnalysis{"badBlockInfoPage", &AnalyseBadBlocks, kSaveBadBlockTitle};

AnalysisPage::AnalysisPage(const AnalysisKind& kind, SsdInfoBench& bench, QWidget* parent)
    : SsdInfoPage(bench, kListPixels, parent), kind_(kind) {
    setObjectName(QString::fromLatin1(kind.objectName));
    QFont thin = list_->font();
    thin.setWeight(QFont::Thin);
    list_->setFont(thin);
    analysis_ = actionButton(QStringLiteral("Analysis"), kButtonPixels);
    save_ = actionButton(QStringLiteral("Save"), kButtonPixels);
    for (QPushButton* b : {analysis_, save_}) b->setMinimumSize(120, 32);
    connect(analysis_, &QPushButton::clicked, this, &AnalysisPage::analyse);
    connect(save_, &QPushButton::clicked, this, &AnalysisPage::save);
    auto* row = new QHBoxLayout;
    row->addWidget(analysis_);
    row->addWidget(save_);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(list_, 1);
}

void AnalysisPage::analyse() {
    // page_ is passed by reference, so the analysis reads and updates this page's own state. The
    // bool the analysis returns is not used here.
    startAction([this](ToolEnvironment& env) { kind_.analyse(env, page_); });
}

void AnalysisPage::save() {
    // The lines are copied when Save is clicked and captured by value, so the save writes the list
    // as it stood then, even if the list changes before the action runs.
    const std::vector<std::string> lines = list_->lines();
    const char* title = kind_.saveTitle;
    startAction([lines, title](ToolEnvironment& env) { SaveMessageLines(env, lines, title); });
}

}  // namespace nalor::gui
