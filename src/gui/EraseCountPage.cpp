/*
 * Builds the erase-count page: a thin-weight result list under a row of two buttons. Analysis runs
 * AnalyseEraseCounts with the page's state, and Save hands the list's current lines to
 * SaveMessageLines; both go through startAction.
 */
#include "gui/EraseCountPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tools/BasicInfoTools.h"
#include "tools/FlashAnalysisTools.h"

namespace nalor::gui {
namespace {

constexpr int kButtonPixels = 12;
constexpr int kListPixels = 15;  // Courier New, height 15, thin

}  // namespace

EraseCountPage::EraseCountPage(SsdInfoBench& bench, QWidget* parent) : SsdInfoPage(bench, kListPixels, parent) {
    setObjectName(QStringLiteral("eraseCountPage"));
    // The list's existing font is copied, so only its weight changes.
    QFont thin = list_->font();
    thin.setWeight(QFont::Thin);
    list_->setFont(thin);
    analysis_ = actionButton(QStringLiteral("Analysis"), kButtonPixels);
    save_ = actionButton(QStringLiteral("Save"), kButtonPixels);
    for (QPushButton* b : {analysis_, save_}) b->setMinimumSize(120, 32);
    connect(analysis_, &QPushButton::clicked, this, &EraseCountPage::analyse);
    connect(save_, &QPushButton::clicked, this, &EraseCountPage::save);
    auto* row = new QHBoxLayout;
    row->addWidget(analysis_);
    row->addWidget(save_);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(list_, 1);
}

void EraseCountPage::analyse() {
    startAction([this](ToolEnvironment& env) { AnalyseEraseCounts(env, page_); });
}

void EraseCountPage::save() {
    // The lines are copied now and captured by value, so the action works on the list as it stood
    // at the click.
    const std::vector<std::string> lines = list_->lines();
    startAction([lines](ToolEnvironment& env) { SaveMessageLines(env, lines, "Save Erase Count Info"); });
}

}  // namespace nalor::gui
