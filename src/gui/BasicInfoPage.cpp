/*
 * Builds the "Basic Info" page. It has four action buttons that pass codes 1 to 4 to
 * RunToolAction, an ODBT box whose Run button passes the selected function index to
 * RunOdbtFunction, and a progress bar with position and elapsed labels that the page's progress
 * view drives. The message list has a custom context menu. Each piece of work goes through
 * startAction as a lambda over page_. The attached ports are listed at once during construction.
 * setRunning extends the base version by disabling the menu's save entries while work is running.
 */
#include "gui/BasicInfoPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tools/BasicInfoTools.h"

namespace nalor::gui {
namespace {

constexpr const char* kButtonTexts[] = {"Flash Info", "SSD Info", "Get Defect", "R/W Test"};
constexpr int kButtonPixels = 12;
constexpr int kRunPixels = 15;
constexpr int kListPixels = 13;  // Courier, 10 points

}  // namespace

BasicInfoPage::BasicInfoPage(SsdInfoBench& bench, QWidget* parent) : SsdInfoPage(bench, kListPixels, parent) {
    setObjectName(QStringLiteral("basicInfoPage"));
    auto* buttonRow = new QHBoxLayout;
    // buttons_ has four slots, matching the four entries of kButtonTexts.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = actionButton(QString::fromLatin1(kButtonTexts[i]), kButtonPixels);
        buttons_[i]->setMinimumHeight(32);
        // Action codes are 1-based: index 0 (Flash Info) sends 1 and index 3 (R/W Test) sends 4.
        const int action = int(i) + 1;
        connect(buttons_[i], &QPushButton::clicked, this, [this, action] { runAction(action); });
        buttonRow->addWidget(buttons_[i]);
    }

    auto* odbt = new QGroupBox(QStringLiteral("ODBT Tools"), this);
    auto* odbtLayout = new QGridLayout(odbt);
    functions_ = new QComboBox(odbt);
    for (const std::string& name : OdbtFunctionNames()) functions_->addItem(QString::fromStdString(name));
    functions_->setCurrentIndex(0);
    holdWhileRunning(functions_);
    run_ = actionButton(QStringLiteral("Run"), kRunPixels);
    run_->setMinimumHeight(32);
    connect(run_, &QPushButton::clicked, this, &BasicInfoPage::runFunction);
    bar_ = new QProgressBar(odbt);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    // Placeholder texts shown until the first progress report replaces them.
    position_ = new QLabel(QStringLiteral("BE0, Chip0, Block=0x0000(0)"), odbt);
    elapsed_ = new QLabel(QStringLiteral("00:00:00.000"), odbt);
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    odbtLayout->addWidget(functions_, 0, 0, 1, 2);
    odbtLayout->addWidget(run_, 0, 2);
    odbtLayout->addWidget(bar_, 1, 0, 1, 3);
    odbtLayout->addWidget(position_, 2, 0);
    odbtLayout->addWidget(elapsed_, 2, 1, 1, 2);
    odbtLayout->setColumnStretch(0, 1);
    // The view wraps the bar and both labels; it is also stored in the base page's progress_, so
    // this page's actions report into these widgets.
    progressView_ = new ToolProgressView(bar_, position_, elapsed_);
    progress_ = progressView_;

    menu_ = new QMenu(QStringLiteral("ODBT_TOOL"), this);
    menu_->setObjectName(QStringLiteral("ODBT_TOOL"));
    // Clear empties the list directly instead of going through startAction, so it needs no
    // ToolEnvironment.
    connect(menu_->addAction(QStringLiteral("Clear")), &QAction::triggered, list_, &QListWidget::clear);
    connect(menu_->addAction(QStringLiteral("Save the messages as File...")), &QAction::triggered, this,
            &BasicInfoPage::saveMessages);
    connect(menu_->addAction(QStringLiteral("Save S Block as File...")), &QAction::triggered, this,
            [this] { startAction([this](ToolEnvironment& env) { SaveSBlock(env, page_); }); });
    connect(menu_->addAction(QStringLiteral("Save Code Group as File...")), &QAction::triggered, this,
            [this] { startAction([this](ToolEnvironment& env) { SaveCodeGroup(env, page_); }); });
    connect(menu_->addAction(QStringLiteral("Save Para Group as File...")), &QAction::triggered, this,
            [this] { startAction([this](ToolEnvironment& env) { SaveParamGroup(env, page_); }); });
    // CustomContextMenu makes the list emit customContextMenuRequested instead of showing a
    // default menu, which the connection below turns into the ODBT_TOOL popup.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this, &BasicInfoPage::showContextMenu);

    auto* column = new QVBoxLayout(this);
    column->addLayout(buttonRow);
    column->addWidget(odbt);
    column->addWidget(list_, 1);

    // The page lists the attached drives when it opens.
    bench_.runHere(*lines_, noProgress_, [](ToolEnvironment& env) { ListAttachedPorts(env); });
}

QPushButton* BasicInfoPage::button(int action) const {
    // Codes outside 1..4 give nullptr; for example 4 maps to buttons_[3].
    if (action < 1 || action > int(buttons_.size())) return nullptr;
    return buttons_[size_t(action - 1)];
}

void BasicInfoPage::runAction(int action) {
    startAction([this, action](ToolEnvironment& env) { RunToolAction(env, page_, action); });
}

void BasicInfoPage::runFunction() {
    // The index is read when Run is clicked; an empty box gives -1, which is passed on as it is.
    const int entry = functions_->currentIndex();
    startAction([this, entry](ToolEnvironment& env) { RunOdbtFunction(env, page_, entry); });
}

void BasicInfoPage::saveMessages() {
    const std::vector<std::string> lines = list_->lines();
    startAction([lines](ToolEnvironment& env) { SaveMessageLines(env, lines, "Save Flash Info"); });
}

// Right click or the context-menu key inside the list; positions come in the list's viewport.
void BasicInfoPage::showContextMenu(const QPoint& at) {
    // A request whose point lies outside the viewport opens no menu.
    if (!list_->viewport()->rect().contains(at)) return;
    // The point is in viewport coordinates, so it is mapped from the viewport, not from the list,
    // to place the popup.
    menu_->popup(list_->viewport()->mapToGlobal(at));
}

void BasicInfoPage::setRunning(bool running) {
    SsdInfoPage::setRunning(running);
    const QList<QAction*> actions = menu_->actions();
    // The loop starts at 1, so Clear (action 0) stays usable during a run while the four saves are
    // disabled.
    for (int i = 1; i < actions.size(); ++i) actions[i]->setEnabled(!running);
}

}  // namespace nalor::gui
