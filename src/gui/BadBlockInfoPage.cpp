/*
 * Builds the "Bad Block Info" page with its own class: Analysis and Save buttons in a row above
 * the message list. Both buttons pass their work to startAction as lambdas. The layout and button
 * handling match AnalysisPage with its bad-block kind; here the page name and save title are
 * written in.
 */
#include "gui/BadBlockInfoPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tools/BasicInfoTools.h"
#include "tools/FlashAnalysisTools.h"

namespace nalor::gui {
namespace {

constexpr int kButtonPixels = 12;
constexpr int kListPixels = 15;  // Courier New, height 15, thin

}  // namespace

BadBlockInfoPage::BadBlockInfoPage(SsdInfoBench& bench, QWidget* parent) : SsdInfoPage(bench, kListPixels, parent) {
    setObjectName(QStringLiteral("badBlockInfoPage"));
    QFont thin = list_->font();
    thin.setWeight(QFont::Thin);
    list_->setFont(thin);
    analysis_ = actionButton(QStringLiteral("Analysis"), kButtonPixels);
    save_ = actionButton(QStringLiteral("Save"), kButtonPixels);
    for (QPushButton* b : {analysis_, save_}) b->setMinimumSize(120, 32);
    connect(analysis_, &QPushButton::clicked, this, &BadBlockInfoPage::analyse);
    connect(save_, &QPushButton::clicked, this, &BadBlockInfoPage::save);
    auto* row = new QHBoxLayout;
    row->addWidget(analysis_);
    row->addWidget(save_);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(list_, 1);
}

void BadBlockInfoPage::analyse() {
    // Captures this so the analysis updates this page's page_ state.
    startAction([this](ToolEnvironment& env) { AnalyseBadBlocks(env, page_); });
}

void BadBlockInfoPage::save() {
    // The lines are captured by value at the moment of the click, so later changes to the list do
    // not affect what is saved.
    const std::vector<std::string> lines = list_->lines();
    startAction([lines](ToolEnvironment& env) { SaveMessageLines(env, lines, "Save Bad Block Info"); });
}

}  // namespace nalor::gui
