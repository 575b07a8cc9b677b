/*
 * The station's main window, with a fixed-width control panel on the left and a port grid that a
 * timer refreshes from StationSession snapshots. Operator actions such as start, browse, choosing
 * a configuration, port mode, settings, info, and resetting or saving the yield are passed to the
 * session. Refusals and errors show in the status bar, and some also in a message box through
 * WindowUi. The constructor makes the window WindowUi's dialog parent and serial-prompt placer,
 * and the destructor removes both. Closing is refused while a port is in test; otherwise the
 * station is stopped once, and stopped_ then turns refresh into a no-op.
 */
#include "gui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cstdlib>

#include "gui/ConfigDialog.h"
#include "gui/PortIcons.h"
#include "gui/SsdInfoDialog.h"
#include "gui/WindowKeys.h"
#include "station/HandlerLink.h"
#include "station/Station.h"

namespace nalor::gui {
namespace {

constexpr const char* kBrowseTitle = "Please choose a folder contained config files.";
constexpr const char* kAboutCaption = "About Nalor";
constexpr const char* kAboutText = "Nalor, Version 1.0";
// Item 0 stands for session port mode 1 and item 1 for mode 2, as mapped in buildControls and
// portModeChosen.
constexpr const char* kPortModeTexts[] = {" PC USB Port", " USB HUB Only"};
// How long each call to session_.stop waits for the port workers.
constexpr auto kStopWait = std::chrono::milliseconds(5000);

QLineEdit* ReadOnlyField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    // NoFocus keeps the read-only fields out of the tab order.
    field->setFocusPolicy(Qt::NoFocus);
    return field;
}

// Default chooser held in chooseSaveFile_; saveYield calls the member, not this function directly.
QString DefaultSaveFile(QWidget* parent, const QString& folder) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save Yield Result"), folder,
                                        QStringLiteral("Text Files (*.txt);;All Files (*.*)"));
}

// Default chooser held in chooseFolder_, which browse calls with the shown folder as the start.
QString DefaultFolder(QWidget* parent, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, QString::fromLatin1(kBrowseTitle), folder,
                                             QFileDialog::ShowDirsOnly);
}

}  // namespace

MainWindow::MainWindow(StationSession& session, WindowUi& ui, SimulatedDrives* sim, WindowOptions options,
                       QWidget* parent)
    : QMainWindow(parent),
      session_(session),
      ui_(ui),
      options_(std::move(options)),
      chooseSaveFile_(DefaultSaveFile),
      chooseFolder_(DefaultFolder) {
    setObjectName(QStringLiteral("nalorMainWindow"));
    const StationStartupState& st = session_.startup();
    setWindowTitle(QString::fromStdString(st.stationTitle));
    setWindowIcon(WindowIcon());
    fileDialogFolder_ = QString::fromLocal8Bit(st.paths.workingFolder);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(6, 6, 6, 6);
    // buildControls must run before buildMenus, which connects to autoLlf_ and copies setting_'s
    // enabled state.
    row->addWidget(buildControls());
    grid_ = new PortGrid(central);
    row->addWidget(grid_, 1);
    setCentralWidget(central);
    buildMenus(sim);
    statusBar()->setSizeGripEnabled(false);
    resize(1280, 820);

    // The filter is installed on the whole application, not only this window, and starts a run
    // through requestRun.
    qApp->installEventFilter(new WindowKeys(*this, [this] { requestRun(); }));
    ui_.setDialogParent(this);
    // Port numbers are 1-based and grid boxes 0-based, hence port - 1.
    ui_.setSerialPromptPlacer([this](int port) {
        // 58 pixels right of and 60 below the port box's top-left corner.
        return grid_->box(port - 1)->mapToGlobal(QPoint(58, 60));
    });

    // The panel and grid are filled once before the timer starts, so the first frame is not empty
    // for refreshMs.
    showConfiguration();
    refresh();
    connect(&timer_, &QTimer::timeout, this, &MainWindow::refresh);
    timer_.start(options_.refreshMs);
}

MainWindow::~MainWindow() {
    // ui_ is held by reference and can outlive the window, so both hooks that point back into it
    // are cleared.
    ui_.setDialogParent(nullptr);
    ui_.setSerialPromptPlacer(nullptr);
}

QWidget* MainWindow::buildControls() {
    const StationStartupState& st = session_.startup();
    const StationSettings& set = st.settings;
    auto* panel = new QWidget(this);
    panel->setFixedWidth(300);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* config = new QGroupBox(QStringLiteral("Config File Path"), panel);
    auto* configLayout = new QVBoxLayout(config);
    auto* folderRow = new QHBoxLayout;
    folder_ = ReadOnlyField(config);
    browse_ = new QPushButton(QStringLiteral("Browse ..."), config);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    configLayout->addLayout(folderRow);
    configLayout->addWidget(new QLabel(QStringLiteral("Select Config File"), config));
    configList_ = new QComboBox(config);
    configList_->setObjectName(QStringLiteral("configList"));
    configLayout->addWidget(configList_);
    firmware_ = new FirmwareBox(config);
    configLayout->addWidget(firmware_);
    column->addWidget(config);

    start_ = new QPushButton(QStringLiteral("Start"), panel);
    start_->setObjectName(QStringLiteral("startButton"));
    QFont big = start_->font();
    big.setPixelSize(24);
    big.setBold(true);
    start_->setFont(big);
    start_->setMinimumHeight(56);
    start_->setToolTip(QStringLiteral("Start the ready drives (space bar)"));
    column->addWidget(start_);

    auto* toolRow = new QHBoxLayout;
    info_ = new QPushButton(QStringLiteral("Info"), panel);
    setting_ = new QPushButton(QStringLiteral("Setting ..."), panel);
    QFont bold = setting_->font();
    bold.setPixelSize(15);
    bold.setBold(true);
    setting_->setFont(bold);
    info_->setObjectName(QStringLiteral("infoButton"));
    info_->setFont(bold);
    info_->setToolTip(QStringLiteral("Engineering tools for one drive (not while a port is in test)"));
    setting_->setObjectName(QStringLiteral("settingButton"));
    setting_->setToolTip(QStringLiteral("Edit the production configuration (not while a port is in test)"));
    toolRow->addWidget(info_);
    toolRow->addWidget(setting_);
    column->addLayout(toolRow);

    portMode_ = new QComboBox(panel);
    portMode_->setObjectName(QStringLiteral("portModeList"));
    for (const char* text : kPortModeTexts) portMode_->addItem(QString::fromLatin1(text));
    // Session mode 2 selects item 1; any other mode selects item 0.
    portMode_->setCurrentIndex(session_.portMode() == 2 ? 1 : 0);
    // A nonzero usbHub setting locks the port-mode choice.
    if (set.usbHub != 0) portMode_->setEnabled(false);
    column->addWidget(portMode_);

    auto* order = new QGroupBox(QStringLiteral("Production Information"), panel);
    auto* orderForm = new QFormLayout(order);
    const char* orderNames[] = {"Work Order:", "BOM:", "Weekly Code:", "PC. ID:"};
    const std::string orderValues[] = {st.productionInfo.workOrder, st.productionInfo.bom,
                                       st.productionInfo.weeklyCode, st.productionInfo.pcId};
    // The four names, values and order_ fields correspond by index; row 3 is the PC ID.
    for (size_t i = 0; i < order_.size(); ++i) {
        order_[i] = ReadOnlyField(order);
        order_[i]->setText(QString::fromStdString(orderValues[i]));
        orderForm->addRow(QString::fromLatin1(orderNames[i]), order_[i]);
    }
    // The PC ID names the run folder; the standard layout keeps it out of sight.
    orderForm->setRowVisible(3, false);
    column->addWidget(order);

    auto* engineering = new QGroupBox(QStringLiteral("Engineering"), panel);
    auto* engineeringRow = new QHBoxLayout(engineering);
    const char* engineeringNames[] = {"Start", "Next", "Total"};
    for (size_t i = 0; i < engineering_.size(); ++i) {
        engineeringRow->addWidget(new QLabel(QString::fromLatin1(engineeringNames[i]), engineering));
        engineering_[i] = new QLineEdit(QStringLiteral("0"), engineering);
        engineering_[i]->setMaxLength(5);
        engineeringRow->addWidget(engineering_[i]);
    }
    // The engineering fields appear only when enableFun is nonzero, but engineeringValues reads
    // them either way.
    engineering->setVisible(set.enableFun != 0);
    column->addWidget(engineering);

    autoLlf_ = new QCheckBox(QStringLiteral("Auto LLF"), panel);
    // The checkbox stays hidden; the Station menu's action mirrors its state.
    autoLlf_->setVisible(false);
    column->addWidget(autoLlf_);

    yield_ = new YieldGroup(panel);
    column->addWidget(yield_);
    column->addStretch(1);
    exit_ = new QPushButton(QStringLiteral("EXIT"), panel);
    exit_->setObjectName(QStringLiteral("exitButton"));
    exit_->setMinimumHeight(36);
    column->addWidget(exit_);

    // A nonzero lockFun stops the operator from changing the configuration folder, the file or the
    // settings.
    if (set.lockFun != 0) {
        browse_->setEnabled(false);
        configList_->setEnabled(false);
        setting_->setEnabled(false);
    }
    connect(start_, &QPushButton::clicked, this, &MainWindow::requestRun);
    connect(browse_, &QPushButton::clicked, this, &MainWindow::browse);
    connect(setting_, &QPushButton::clicked, this, &MainWindow::openSettings);
    connect(info_, &QPushButton::clicked, this, &MainWindow::openInfo);
    // activated fires only on a user's choice, so showConfiguration's setCurrentIndex does not
    // call back into configurationChosen.
    connect(configList_, &QComboBox::activated, this, &MainWindow::configurationChosen);
    connect(portMode_, &QComboBox::activated, this, &MainWindow::portModeChosen);
    connect(autoLlf_, &QCheckBox::toggled, this, &MainWindow::autoLlfToggled);
    connect(exit_, &QPushButton::clicked, this, &QWidget::close);
    connect(yield_->resetAction(), &QAction::triggered, this, &MainWindow::resetYield);
    connect(yield_->saveAction(), &QAction::triggered, this, &MainWindow::saveYield);
    return panel;
}

void MainWindow::buildMenus(SimulatedDrives* sim) {
    QMenu* station = menuBar()->addMenu(QStringLiteral("&Station"));
    // Auto LLF stays out of the operator's layout; engineers find it here.
    QAction* autoLlf = station->addAction(QStringLiteral("&Auto LLF"));
    autoLlf->setCheckable(true);
    // The two connections keep the action and checkbox in step; the cycle ends because setting an
    // unchanged check state emits no toggled.
    connect(autoLlf, &QAction::toggled, autoLlf_, &QCheckBox::setChecked);
    connect(autoLlf_, &QCheckBox::toggled, autoLlf, &QAction::setChecked);
    // The settings dialog from the keyboard as well (Alt+S, S).
    QAction* settings = station->addAction(QStringLiteral("&Setting ..."));
    // The enabled state is copied once here and is not updated later.
    settings->setEnabled(setting_->isEnabled());
    connect(settings, &QAction::triggered, this, &MainWindow::openSettings);
    station->addSeparator();
    connect(station->addAction(QStringLiteral("E&xit")), &QAction::triggered, this, &QWidget::close);
    // The simulation menu exists only when simulated drives are given.
    if (sim != nullptr) {
        simMenu_ = new SimulationMenu(*sim, this);
        menuBar()->addMenu(simMenu_);
        connect(simMenu_, &SimulationMenu::report, this, &MainWindow::note);
    }
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    connect(help->addAction(QStringLiteral("&About Nalor...")), &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::showConfiguration() {
    const StationStartupState& st = session_.startup();
    folder_->setText(QString::fromLocal8Bit(st.paths.configFolder));
    // Moving the cursor to 0 keeps the start of a long path visible.
    folder_->setCursorPosition(0);
    folder_->setToolTip(folder_->text());
    // The list is rebuilt from the session's current state each time, and the session's
    // selectedConfig is selected again.
    configList_->clear();
    for (const std::string& name : st.configFiles) configList_->addItem(QString::fromStdString(name));
    configList_->setCurrentIndex(st.selectedConfig);
    firmware_->showText(st.firmwareVersionText, st.settings);
}

void MainWindow::requestRun() {
    // The state before the press lets watch_ decide later when this run has finished.
    const StationSnapshot before = session_.snapshot();
    std::string refused;
    const bool any = session_.pressStart(engineeringValues(), &refused);
    // A non-empty reason means the start was refused, and watch_ is not told of a run.
    if (!refused.empty()) {
        note(QStringLiteral("Start refused"));
        ui_.messageBox(refused, "Start", MessageIcon::Exclamation);
        return;
    }
    watch_.started(before);
    note(any ? QStringLiteral("Start pressed") : QStringLiteral("Start pressed: no drive is present yet"));
}

EngineeringValues MainWindow::engineeringValues() const {
    auto value = [this](size_t i) {
        // strtoul reads base 10, and text that is not a number gives 0.
        return std::strtoul(engineering_[i]->text().toLatin1().constData(), nullptr, 10);
    };
    // The casts keep only the low bits: "300" in Start becomes 44 and "70000" in Total becomes
    // 4464.
    return {uint8_t(value(0)), uint8_t(value(1)), uint16_t(value(2))};
}

void MainWindow::refresh() {
    // After stopStation no further snapshots are taken.
    if (stopped_) return;
    const StationSnapshot now = session_.snapshot();
    grid_->showBoxes(now.boxes);
    grid_->showResults(now.results);
    const YieldSnapshot& y = now.yield;
    // The yield texts are rewritten only when one of the four values changes; resetYield forces a
    // rewrite with -1 values.
    if (y.pass != shownYield_.pass || y.fail != shownYield_.fail || y.count != shownYield_.count ||
        y.yield != shownYield_.yield) {
        shownYield_ = y;
        // Production-information mode shows the order's summary instead of the session's counters.
        const bool summary = session_.startup().settings.uiMode != 0;
        yield_->showTexts(summary ? session_.station().yieldCounters().ShowYield() : FormatYieldTexts(y));
    }
    // The handler asks the station to close: refused while a port is in test.
    if (HandlerLink* handler = session_.handler(); handler != nullptr && handler->takeCloseRequest()) {
        if (now.anyInTest)
            note(QStringLiteral("The handler's close request is refused: a port is in test"));
        else
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    // True only on the first refresh after the last port leaves test, so the screenshot is taken
    // once per run.
    const bool runEnded = wasInTest_ && !now.anyInTest;
    wasInTest_ = now.anyInTest;
    if (runEnded && !options_.screenshotFile.isEmpty()) saveScreenshot(options_.screenshotFile);
    if (options_.closeAfterRun && watch_.finished(now)) {
        // Cleared so that only one close is queued.
        options_.closeAfterRun = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

// Renders the window into a pixmap and reports whether saving the file succeeded.
bool MainWindow::saveScreenshot(const QString& file) { return grab().save(file); }

QString MainWindow::statusText() const { return statusBar()->currentMessage(); }

void MainWindow::note(const QString& text) { statusBar()->showMessage(text, 8000); }

void MainWindow::browse() {
    const QString chosen = chooseFolder_(this, folder_->text());
    // An empty string means the dialog was cancelled, and nothing changes.
    if (chosen.isEmpty()) return;
    const std::string error = session_.changeConfigFolder(chosen.toStdString());
    if (!error.empty()) {
        note(QString::fromStdString(error));
        ui_.messageBox(error, "Browse", MessageIcon::Exclamation);
    }
    // The panel is redrawn even after an error, so it shows whatever the session now holds.
    showConfiguration();
}

void MainWindow::openSettings() {
    // The guard also covers the menu action, whose enabled state was copied only once.
    if (!setting_->isEnabled()) return;
    if (session_.station().anyInTest()) {
        note(QStringLiteral("A port is in test: the settings can be changed after the runs have ended"));
        return;
    }
    const StationStartupState& st = session_.startup();
    EditorContext context;
    context.workingFolder = st.paths.workingFolder;
    context.configFolder = st.paths.configFolder;
    context.selectedConfigPath = st.selectedConfigPath;
    context.productionInfoMode = st.settings.uiMode != 0;
    context.asic = st.settings.asic;
    ConfigEditor editor(session_.config(), context);
    NullTrace trace;
    ConfigDialog dialog(editor, ui_, trace, this);
    if (configPicker_) dialog.setFilePicker(configPicker_);
    if (!options_.screenshotFile.isEmpty()) {
        const QFileInfo shot(options_.screenshotFile);
        // The dialog image goes next to the main screenshot: "out/run.png" gives
        // "out/run-setting.png".
        const QString file =
            shot.path() + QStringLiteral("/") + shot.completeBaseName() + QStringLiteral("-setting.png");
        // The dialog is the timer's context object, so the grab is dropped if the dialog closes
        // within 500 ms.
        QTimer::singleShot(500, &dialog, [&dialog, file] { dialog.grab().save(file); });
    }
    // Only an accepted dialog makes the session reload the configuration.
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string error =
        session_.reloadAfterSettings(editor.context().configFolder, editor.savedFileName(), editor.folderChanged());
    if (!error.empty()) {
        note(QString::fromStdString(error));
        ui_.messageBox(error, "Setting", MessageIcon::Exclamation);
    }
    showConfiguration();
}

void MainWindow::openInfo() {
    if (session_.station().anyInTest()) {
        note(QStringLiteral("A port is in test: the SSD information is available after the runs have ended"));
        return;
    }
    SsdInfoDialog dialog(session_.station(), this);
    // The hook sees the dialog before it runs modally.
    if (infoHook_) infoHook_(dialog);
    dialog.exec();
}

void MainWindow::configurationChosen(int index) {
    const StationStartupState& st = session_.startup();
    // An index outside the list is ignored.
    if (index < 0 || size_t(index) >= st.configFiles.size()) return;
    // Choosing the configuration already selected does nothing.
    if (index == st.selectedConfig) return;
    const std::string error = session_.selectConfiguration(st.configFiles[size_t(index)]);
    if (!error.empty()) note(QString::fromStdString(error));
    showConfiguration();
}

void MainWindow::portModeChosen(int index) {
    // Item 1 asks for mode 2 and item 0 for mode 1; on error the combo box goes back to the
    // session's mode.
    const std::string error = session_.setPortMode(index == 1 ? 2 : 1);
    if (!error.empty()) {
        note(QString::fromStdString(error));
        portMode_->setCurrentIndex(session_.portMode() == 2 ? 1 : 0);
    }
}

void MainWindow::autoLlfToggled(bool on) {
    session_.station().setAutoLlf(on);
    // Start stays disabled while auto LLF is on.
    start_->setEnabled(!on);
}

void MainWindow::showAbout() {
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kAboutCaption), QString::fromLatin1(kAboutText),
                    QMessageBox::Ok, this);
    box.setIconPixmap(PortIconPixmap(PortIcon::Drive, 48));
    box.exec();
}

void MainWindow::resetYield() {
    const MessageAnswer answer = ui_.messageBox("Yield Result will be reset\n Are you sure?", "Reset Yield Result?",
                                                MessageIcon::Question, MessageButtons::YesNo);
    if (answer == MessageAnswer::No) return;
    session_.station().yieldCounters().ResetYield();
    // -1 values match no real snapshot, so the refresh below rewrites the yield texts.
    shownYield_ = {-1, -1, -1, -1.0f};
    refresh();
}

void MainWindow::saveYield() {
    const QString chosen = chooseSaveFile_(this, fileDialogFolder_);
    if (chosen.isEmpty()) return;
    // The folder is remembered for the next save dialog.
    fileDialogFolder_ = QFileInfo(chosen).absolutePath();
    const std::string path = YieldFilePath(chosen.toStdString());
    // The path passed to SaveYieldFile comes from YieldFilePath and is the one named in the error
    // message.
    if (!SaveYieldFile(path, session_.station().yield())) {
        ui_.messageBox("Can not save file: \n" + path + "\nPlease select another file.", "Save Yield Result",
                       MessageIcon::Exclamation);
    }
}

void MainWindow::stopStation() {
    // The timer is stopped first so that refresh does not run during the waits.
    timer_.stop();
    // Workers end at their next checkpoint; a slow drive may need longer than the first wait.
    if (!session_.stop(kStopWait)) {
        note(QStringLiteral("Waiting for the port workers to end"));
        // Repeats the timed stop until the session reports that all workers have ended, blocking
        // the window meanwhile.
        while (!session_.stop(kStopWait)) {
        }
    }
    // Set only after the workers have ended; closeEvent then accepts without stopping again.
    stopped_ = true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!stopped_) {
        if (session_.station().anyInTest()) {
            note(QStringLiteral("A port is in test: the station closes after the runs have ended"));
            event->ignore();
            return;
        }
        // A final refresh makes the screenshot show the last state.
        refresh();
        if (!options_.screenshotFile.isEmpty()) saveScreenshot(options_.screenshotFile);
        stopStation();
    }
    event->accept();
}

}  // namespace nalor::gui
