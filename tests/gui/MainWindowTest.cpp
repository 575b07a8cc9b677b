// The main window over simulated drives: Start from the keyboard, verdicts in the port boxes and
// the yield, refusals while a port is in test, the yield menu and the Simulation menu.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "WindowRig.h"
#include "config/ConfigTestTemp.h"
#include "platform/ProfileFile.h"

namespace nalor::testing {
namespace {

// Runs the main window over simulated drives and checks what the operator sees: a run started with
// Space from a text field, the green and red port boxes, the result labels and yield counters, the
// yield menu's save and reset, Exit and close refused while a port is in test, configuration
// choice and Browse, and unplugging through the Simulation menu. WindowRig builds the window over
// a session, and rig.open takes the port count, optional per-port simulation profiles and a
// per-format time; every test calls it before touching rig.window, and settings are changed with
// setSetting before it. A message box raised by an action is answered by a handler registered with
// AnswerNextPrompt before that action is triggered.
constexpr Rgb kGreen{127, 255, 0};
constexpr Rgb kRed{255, 0, 0};

// Turns the test's Rgb colours into QColor so they compare directly with colours read back from
// the widgets.
QColor Qt(Rgb c) { return QColor(c.r, c.g, c.b); }

TEST(MainWindow, SpaceInATextFieldStartsARunThatEndsGreenAndRedWithTheYield) {
    WindowRig rig;
    rig.setSetting("ENABLE_FUN", "1");
    apps::SimProfileChoice profiles;
    // Index 2 is the third port, shown as port 3; its "=fail" option makes that drive fail its
    // check, so one box ends red while the other three pass.
    profiles.ports[2] = "rom-a,dram-check=fail";
    rig.open(4, profiles);
    QLineEdit* field = rig.window->engineeringField(0);
    ASSERT_TRUE(field->isVisible());
    field->setFocus();
    // Space in the engineering field acts as Start; the field still reads "0", so the key is
    // consumed rather than typed.
    QTest::keyClick(field, ::Qt::Key_Space);
    EXPECT_EQ(field->text(), "0");  // the space was not typed
    ASSERT_TRUE(WaitFor([&] { return rig.runsEnded(4); }));
    // refresh brings the boxes up to the session's end state before they are read.
    rig.window->refresh();
    for (int port : {0, 1, 3}) {
        gui::PortBoxWidget* box = rig.window->portGrid()->box(port);
        EXPECT_EQ(box->state(), PORT_PASS) << "port " << port + 1;
        EXPECT_EQ(box->icon(), PortIcon::Pass);
        EXPECT_EQ(box->statusEdit()->backgroundColour(), Qt(kGreen));
        EXPECT_EQ(box->resultLabel()->text(), "0x00\nPass");
    }
    gui::PortBoxWidget* failed = rig.window->portGrid()->box(2);
    EXPECT_EQ(failed->state(), PORT_FAIL);
    EXPECT_EQ(failed->icon(), PortIcon::Fail);
    EXPECT_EQ(failed->statusEdit()->backgroundColour(), Qt(kRed));
    EXPECT_EQ(failed->statusEdit()->textColour(), QColor(255, 255, 255));
    const QString label = failed->resultLabel()->text();
    // The failing port's code is some nonzero hex value, so only the 0x prefix, the Error suffix
    // and "not 0x00" are checked.
    EXPECT_TRUE(label.startsWith("0x") && label.endsWith("\nError") && !label.startsWith("0x00")) << label.toStdString();
    const YieldTexts shown = rig.window->yieldGroup()->shownTexts();
    EXPECT_EQ(shown.pass, "3");
    EXPECT_EQ(shown.fail, "1");
    // Three passes out of four ports give 3 / 4 = 75.00 %, shown with two decimals.
    EXPECT_EQ(shown.yield, "75.00 %");
    EXPECT_EQ(shown.count, "4");
    EXPECT_EQ(rig.window->yieldGroup()->passLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(rig.window->yieldGroup()->failLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // Save as File...: ".txt" appended, CR LF lines with the counters.
    const std::filesystem::path folder = FreshTestFolder();
    // The chooser returns a name without extension, so the file is expected as yield.txt.
    rig.window->setSaveFileChooser([&](QWidget*, const QString&) { return QString::fromStdString((folder / "yield").string()); });
    rig.window->yieldGroup()->saveAction()->trigger();
    // The labels are padded so every value ends in the same column, and each line ends with CR LF.
    EXPECT_EQ(ReadBytes(folder / "yield.txt"),
              "Pass:         3\r\nFail:         1\r\nYield: 75.00 %\r\nCount:        4\r\n");
    // A file that cannot be created is named to the operator.
    rig.window->setSaveFileChooser([&](QWidget*, const QString&) {
        // The folder "missing" does not exist, so the file cannot be created and the save error
        // box follows.
        return QString::fromStdString((folder / "missing" / "y.txt").string());
    });
    QString text, caption;
    // The handler records the box's text and caption and then closes it, so the trigger below can
    // return.
    AnswerNextPrompt(rig.ui, [&](QDialog& d) {
        text = static_cast<QMessageBox&>(d).text();
        caption = d.windowTitle();
        d.accept();
    });
    rig.window->yieldGroup()->saveAction()->trigger();
    EXPECT_EQ(caption, "Save Yield Result");
    EXPECT_EQ(text.toStdString(),
              "Can not save file: \n" + (folder / "missing" / "y.txt").string() + "\nPlease select another file.");

    // Reset Yield Resut: No keeps the counts, Yes clears them.
    AnswerNextPrompt(rig.ui, [](QDialog& d) { static_cast<QMessageBox&>(d).button(QMessageBox::No)->click(); });
    rig.window->yieldGroup()->resetAction()->trigger();
    // No leaves the counters untouched, so the count still reads 4.
    EXPECT_EQ(rig.window->yieldGroup()->shownTexts().count, "4");
    AnswerNextPrompt(rig.ui, [&](QDialog& d) {
        caption = d.windowTitle();
        text = static_cast<QMessageBox&>(d).text();
        static_cast<QMessageBox&>(d).button(QMessageBox::Yes)->click();
    });
    rig.window->yieldGroup()->resetAction()->trigger();
    EXPECT_EQ(caption, "Reset Yield Result?");
    EXPECT_EQ(text, "Yield Result will be reset\n Are you sure?");
    const YieldTexts reset = rig.window->yieldGroup()->shownTexts();
    EXPECT_EQ(reset.pass, "0");
    // With the counters at zero the yield shows 0.00 %.
    EXPECT_EQ(reset.yield, "0.00 %");
    EXPECT_EQ(reset.count, "0");
}

TEST(MainWindow, ExitAndCloseDoNothingWhileAPortIsInTestAndCloseAfterwards) {
    WindowRig rig;
    // The per-format time keeps the run going long enough for the Exit and close attempts below to
    // land while the port is in test.
    rig.open(2, {}, 100);  // some seconds per format
    rig.window->requestRun();
    ASSERT_TRUE(WaitFor([&] { return rig.session->snapshot().anyInTest; }));
    QTest::mouseClick(rig.window->exitButton(), ::Qt::LeftButton);
    rig.window->close();
    // Lets the close request be delivered before the window's visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_FALSE(rig.window->stationStopped());
    // The long timeout covers the slow formats started above; only after both runs end is Exit
    // expected to close the window and stop the station.
    ASSERT_TRUE(WaitFor([&] { return rig.runsEnded(2); }, 120000));
    QTest::mouseClick(rig.window->exitButton(), ::Qt::LeftButton);
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_TRUE(rig.window->stationStopped());
    EXPECT_TRUE(rig.session->station().stopped());
}

TEST(MainWindow, EnterAndEscapeNeitherCloseTheWindowNorStartARun) {
    WindowRig rig;
    rig.setSetting("ENABLE_FUN", "1");
    rig.open(1);
    for (QWidget* target : {static_cast<QWidget*>(rig.window.get()), static_cast<QWidget*>(rig.window->exitButton()),
                            static_cast<QWidget*>(rig.window->engineeringField(2))}) {
        target->setFocus();
        // Each target gets Return, keypad Enter and Escape in turn; none of them may close the
        // window or act as Start.
        for (auto key : {::Qt::Key_Return, ::Qt::Key_Enter, ::Qt::Key_Escape}) QTest::keyClick(target, key);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.window->isVisible());
    // Two scan passes later the drive would run if Start had been pressed.
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    rig.window->refresh();
    // The drive is still only attached and no worker has ended, so none of the keys started a run.
    EXPECT_EQ(rig.window->portGrid()->box(0)->state(), PORT_ATTACHED);
    EXPECT_EQ(rig.session->snapshot().results[0].endedWorkers, 0u);
}

TEST(MainWindow, AConfigurationNameThatNamesNoFileSelectsTheFirstAndWritesItBack) {
    WindowRig rig;
    // Names a configuration file that the configuration folder does not hold.
    rig.setSetting("CONFIG_FILE_NAME", "NoSuchFile.cfg");
    rig.open(0);
    QComboBox* list = rig.window->configList();
    ASSERT_GT(list->count(), 0);
    EXPECT_EQ(list->currentIndex(), 0);
    const std::string first = list->itemText(0).toStdString();
    const std::string settings = ReadBytes(rig.station / "AP_Setting.ini");
    // The first entry's name replaces the missing one in AP_Setting.ini.
    EXPECT_NE(settings.find("CONFIG_FILE_NAME=" + first), std::string::npos) << settings;
    EXPECT_FALSE(rig.window->firmwareBox()->alarm());
    EXPECT_EQ(rig.window->windowTitle(), "QZ7150 QRT - Date: 2012/11/30 (v4628)");
}

TEST(MainWindow, BrowseTakesAnotherConfigurationFolderAndCancelChangesNothing) {
    WindowRig rig;
    std::filesystem::create_directories(rig.station / "Line2");
    // Line2 holds a single configuration file copied from the default folder, so choosing that
    // folder must leave exactly that one entry.
    std::filesystem::copy(rig.station / "ConfigFile" / "QZ7150_SelfTest.cfg", rig.station / "Line2" / "Line2.cfg");
    rig.open(0);
    QPushButton* browse = nullptr;
    for (QPushButton* b : rig.window->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Browse ...")) browse = b;
    ASSERT_NE(browse, nullptr);
    const QString before = rig.window->configList()->itemText(0);
    rig.window->setFolderChooser([](QWidget*, const QString&) { return QString(); });
    browse->click();
    EXPECT_EQ(rig.window->configList()->itemText(0), before) << "cancel changes nothing";

    const QString line2 = QString::fromStdString((rig.station / "Line2").string());
    rig.window->setFolderChooser([line2](QWidget*, const QString&) { return line2; });
    browse->click();
    ASSERT_EQ(rig.window->configList()->count(), 1);
    EXPECT_EQ(rig.window->configList()->itemText(0), QStringLiteral("Line2.cfg"));
    const std::string settings = ReadBytes(rig.station / "AP_Setting.ini");
    // The chosen folder is written to AP_Setting.ini as CONFIG_FILE_PATH.
    EXPECT_NE(settings.find("CONFIG_FILE_PATH=" + line2.toStdString()), std::string::npos) << settings;
}

TEST(MainWindow, UnplugThroughTheSimulationMenuFailsThatPortWithACodeAndALog) {
    WindowRig rig;
    rig.open(3, {}, 60);
    rig.window->requestRun();
    // running is zero-based, so running[1] is the second port, the one unplugged below through
    // unplugAction(2).
    ASSERT_TRUE(WaitFor([&] { return rig.session->snapshot().running[1]; }));
    // Gives the run on that port time to get under way before its drive is pulled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_NE(rig.window->simulationMenu(), nullptr);
    rig.window->simulationMenu()->unplugAction(2)->trigger();
    ASSERT_TRUE(WaitFor([&] { return rig.runsEnded(3); }, 120000));
    const StationSnapshot s = rig.session->snapshot();
    EXPECT_EQ(s.results[1].outcome, PortOutcome::Failed);
    // The pulled port fails with a nonzero error code and a log file that exists on disk, while
    // its neighbours still pass.
    EXPECT_NE(s.results[1].errorCode, 0);
    EXPECT_FALSE(s.results[1].logFile.empty());
    EXPECT_TRUE(std::filesystem::exists(s.results[1].logFile));
    EXPECT_EQ(s.results[0].outcome, PortOutcome::Passed);
    EXPECT_EQ(s.results[2].outcome, PortOutcome::Passed);
    rig.window->refresh();
    const QString label = rig.window->portGrid()->box(1)->resultLabel()->text();
    // The box may have been cleared since (the drive is gone); the record keeps the verdict.
    if (!label.isEmpty()) {
        EXPECT_TRUE(label.endsWith("\nError"));
    }
    // A pulled drive is no bad drive: the box says whose the result is.
    EXPECT_EQ(s.results[1].verdict, Verdict::Error);
    const QString tip = rig.window->portGrid()->box(1)->toolTip();
    // The tooltip names the verdict: error for the pulled drive, pass for a port that passed.
    EXPECT_TRUE(tip.contains(QStringLiteral("verdict error"))) << tip.toStdString();
    EXPECT_TRUE(rig.window->portGrid()->box(0)->toolTip().contains(QStringLiteral("verdict pass")));
    // Plugged back in, the port shows a drive again.
    rig.window->simulationMenu()->plugAction(2)->trigger();
    // present is zero-based, so present[1] is the port plugged back in as 2.
    EXPECT_TRUE(WaitFor([&] { return rig.session->snapshot().present[1]; }, 10000));
}

}  // namespace
}  // namespace nalor::testing
