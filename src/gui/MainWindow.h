#pragma once
// The station's main production window: configuration folder and list, firmware box, Start,
// port mode, production information, yield, EXIT and the sixteen port boxes. A thin view over
// a StationSession that has begun: a timer takes the station's snapshots and redraws what
// changed; commands go to the session. The window never touches a drive.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "config/ConfigEditor.h"
#include "gui/FirmwareBox.h"
#include "gui/PortGrid.h"
#include "gui/RunWatch.h"
#include "gui/SimulatedDrives.h"
#include "gui/SimulationMenu.h"
#include "gui/WindowUi.h"
#include "gui/YieldGroup.h"
#include "station/StationSession.h"

namespace nalor::gui {

class SsdInfoDialog;

struct WindowOptions {
    int refreshMs = 150;
    bool closeAfterRun = false;  // close once the ports of the first Start have all ended
    QString screenshotFile;      // saved when a run has ended and when the window closes
};

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // session: open and begun; sim: the simulated drives (the Simulation menu), or null.
    MainWindow(StationSession& session, WindowUi& ui, SimulatedDrives* sim = nullptr, WindowOptions options = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start (the button and the space bar).
    void requestRun();
    // One refresh from the station's snapshot (the timer's work).
    void refresh();
    // Saves a picture of the window; false when it cannot be written.
    bool saveScreenshot(const QString& file);

    // The save-file dialog of "Save as File...", replaceable for tests: returns the chosen path
    // or "" when cancelled.
    void setSaveFileChooser(std::function<QString(QWidget*, const QString& folder)> chooser) {
        chooseSaveFile_ = std::move(chooser);
    }
    void setFolderChooser(std::function<QString(QWidget*, const QString& folder)> chooser) {
        chooseFolder_ = std::move(chooser);
    }
    // The file dialogs of the settings dialog, replaceable for tests; empty: QFileDialog.
    void setConfigFilePicker(FilePicker picker) { configPicker_ = std::move(picker); }

    // Setting ...: the configuration settings dialog, modal; refused while a port is in test.
    // After a save the configuration folder, list and selection follow what was saved. With a
    // screenshot file the dialog's picture is saved beside it ("<name>-setting.png").
    void openSettings();
    QPushButton* settingButton() const { return setting_; }

    // Info: the modal "SSD Info" dialog; refused while a port is in test. The hook sees the
    // dialog before it opens (tests and screenshots).
    void openInfo();
    void setInfoDialogHook(std::function<void(SsdInfoDialog&)> hook) { infoHook_ = std::move(hook); }
    QPushButton* infoButton() const { return info_; }

    PortGrid* portGrid() const { return grid_; }
    YieldGroup* yieldGroup() const { return yield_; }
    FirmwareBox* firmwareBox() const { return firmware_; }
    QComboBox* configList() const { return configList_; }
    QComboBox* portModeList() const { return portMode_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* exitButton() const { return exit_; }
    QLineEdit* engineeringField(int index) const { return engineering_.at(size_t(index)); }
    SimulationMenu* simulationMenu() const { return simMenu_; }
    QCheckBox* autoLlfBox() const { return autoLlf_; }
    QString statusText() const;
    bool stationStopped() const { return stopped_; }

    void resetYield();
    void saveYield();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildControls();
    void buildMenus(SimulatedDrives* sim);
    void showConfiguration();
    void browse();
    void configurationChosen(int index);
    void portModeChosen(int index);
    void autoLlfToggled(bool on);
    void showAbout();
    void note(const QString& text);
    void stopStation();
    EngineeringValues engineeringValues() const;

    StationSession& session_;
    WindowUi& ui_;
    WindowOptions options_;
    QTimer timer_;
    RunWatch watch_;
    bool stopped_ = false;
    bool wasInTest_ = false;
    YieldSnapshot shownYield_{-1, -1, -1, -1.0f};
    QString fileDialogFolder_;

    QLineEdit* folder_ = nullptr;
    QPushButton* browse_ = nullptr;
    QComboBox* configList_ = nullptr;
    FirmwareBox* firmware_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* info_ = nullptr;
    QPushButton* setting_ = nullptr;
    QComboBox* portMode_ = nullptr;
    std::array<QLineEdit*, 4> order_{};  // Work Order, BOM, Weekly Code, PC. ID
    std::array<QLineEdit*, 3> engineering_{};  // Start, Next, Total
    QCheckBox* autoLlf_ = nullptr;
    YieldGroup* yield_ = nullptr;
    QPushButton* exit_ = nullptr;
    PortGrid* grid_ = nullptr;
    SimulationMenu* simMenu_ = nullptr;

    std::function<QString(QWidget*, const QString&)> chooseSaveFile_;
    std::function<QString(QWidget*, const QString&)> chooseFolder_;
    FilePicker configPicker_;
    std::function<void(SsdInfoDialog&)> infoHook_;
};

}  // namespace nalor::gui
