// The settings dialog opened from the main window on the offscreen platform: a save that the
// window then shows, Abort, a refused save, Save As to another folder, and the view rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "config/ConfigFile.h"
#include "gui/ConfigDialog.h"
#include "gui/WindowRig.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::AnswerNextPrompt;
using testing::ReadBytes;
using testing::WaitFor;
using testing::WindowRig;

// Runs act on the settings dialog once it is open; the caller then presses Setting. The
// watch ends with the returned timer.
[[nodiscard]] std::unique_ptr<QTimer> WhenDialogOpens(std::function<void(gui::ConfigDialog&)> act) {
    // The Setting click returns only once the dialog has closed, so a timer polling every 5 ms is
    // what lets act run while the dialog is open.
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [t = timer.get(), act] {
        auto* dialog = qobject_cast<gui::ConfigDialog*>(QApplication::activeModalWidget());
        // The active modal widget may be some other dialog, or the settings dialog before it is
        // shown; either way, try again on the next tick.
        if (dialog == nullptr || !dialog->isVisible()) return;
        // Stopping first keeps act to one call, even when act opens a message box whose own modal
        // loop would let the timer fire again.
        t->stop();
        act(*dialog);
    });
    timer->start(5);
    // The lambda holds only the raw timer pointer, so the caller must keep the returned timer
    // alive until the click returns.
    return timer;
}

// What a message box said and showed, copied before the box is closed.
struct Shown {
    QString text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with OK and keeps what it said.
void TakeNextMessage(gui::WindowUi& ui, Shown& shown) {
    AnswerNextPrompt(ui, [&shown](QDialog& d) {
        // The cast assumes the next prompt is a QMessageBox.
        auto& box = static_cast<QMessageBox&>(d);
        shown = {box.text(), box.windowTitle(), box.icon()};
        box.button(QMessageBox::Ok)->click();
    });
}

// The configuration file the session has selected, taken from its start-up state.
fs::path SelectedFile(WindowRig& rig) { return rig.session->startup().selectedConfigPath; }

// A saved change reaches both the file on disk and the session's configuration, and the saved
// bytes match what FormatConfig gives for the reloaded file.
TEST(ConfigDialog, SaveAndExitWritesTheFileAndTheWindowLoadsIt) {
    WindowRig rig;
    rig.open(1);
    const fs::path file = SelectedFile(rig);
    ASSERT_FALSE(file.empty());
    Shown warning;
    bool acted = false;
    const auto watch = WhenDialogOpens([&](gui::ConfigDialog& d) {
        acted = true;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Setting"));
        EXPECT_TRUE(d.saveAndExitButton()->isEnabled());
        EXPECT_FALSE(d.odbtChoice(1)->isEnabled());
        EXPECT_EQ(d.odbtChoice(3)->toolTip(),
                  QStringLiteral("Build ODBT by Write/Read/Compare each block, page 0, the slowest way"));
        EXPECT_EQ(d.abortButton()->font().pointSize(), 12);
        EXPECT_EQ(d.eccField()->toolTip(), QStringLiteral("When doing Self Test, ECC error bit for reading"));
        d.modelField()->setText(QStringLiteral("LINE MODEL 256GB"));
        // The answer is set up before the erase choice is clicked, because choosing erase type 1
        // raises the Information prompt at once.
        TakeNextMessage(rig.ui, warning);
        d.eraseChoice(1)->click();
        d.saveAndExitButton()->click();
    });
    rig.window->settingButton()->click();
    ASSERT_TRUE(acted);
    EXPECT_EQ(warning.caption, QStringLiteral("Setting for Erase Type"));
    EXPECT_EQ(warning.icon, QMessageBox::Information);
    EXPECT_TRUE(warning.text.startsWith(QStringLiteral("Be Careful!\n\nIt will erase ALL blocks")));

    const ProductionConfig now = rig.session->config();
    EXPECT_STREQ(now.model, "LINE MODEL 256GB");
    EXPECT_EQ(now.eraseType, 1u);
    const std::string bytes = ReadBytes(file);
    EXPECT_NE(bytes.find("MODEL=LINE MODEL 256GB\r\n"), std::string::npos);
    // ERASE_TYPE is written in hexadecimal with a 0x prefix.
    EXPECT_NE(bytes.find("ERASE_TYPE=0x1\r\n"), std::string::npos);
    ProductionConfig back;
    NullTrace trace;
    // A reload of the written file gives 1; formatting that reload reproduces the bytes, so save
    // and load agree.
    ASSERT_EQ(LoadConfig(trace, file.string(), back), 1);
    EXPECT_EQ(bytes, FormatConfig(back));
}

TEST(ConfigDialog, AbortChangesNothingOnDiskOrInMemory) {
    WindowRig rig;
    rig.open(1);
    const fs::path file = SelectedFile(rig);
    const std::string before = ReadBytes(file);
    // The formatted text of the configuration serves as a snapshot to compare with after Abort.
    const std::string record = FormatConfig(rig.session->config());
    const auto watch = WhenDialogOpens([&](gui::ConfigDialog& d) {
        d.modelField()->setText(QStringLiteral("NOT SAVED"));
        d.eraseChoice(2)->click();
        d.abortButton()->click();
    });
    rig.window->settingButton()->click();
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(FormatConfig(rig.session->config()), record);
}

// Turning on self test and typing a defect limit of 10 makes Save and Exit refuse with a warning;
// the dialog stays open with the typed values and focus on the bad field.
TEST(ConfigDialog, ARefusedSaveKeepsTheDialogOpenWithTheTypedValues) {
    WindowRig rig;
    rig.open(1);
    const fs::path file = SelectedFile(rig);
    const std::string before = ReadBytes(file);
    Shown refusal;
    bool stillOpen = false;
    QString keptDefect, keptModel;
    bool focused = false;
    const auto watch = WhenDialogOpens([&](gui::ConfigDialog& d) {
        d.selfTestBox()->click();
        d.modelField()->setText(QStringLiteral("TYPED"));
        d.defectLimitField()->setText(QStringLiteral("10"));
        TakeNextMessage(rig.ui, refusal);
        d.saveAndExitButton()->click();
        stillOpen = d.isVisible();
        keptDefect = d.defectLimitField()->text();
        keptModel = d.modelField()->text();
        focused = d.focusWidget() == d.defectLimitField();
        // Abort is needed to close the dialog so that the Setting click can return.
        d.abortButton()->click();
    });
    rig.window->settingButton()->click();
    EXPECT_TRUE(stillOpen);
    // The limit is shown with one decimal, 10.0, though 10 was typed.
    EXPECT_EQ(refusal.text, QStringLiteral("Illegal input\n Self Test defect limit = 10.0"));
    EXPECT_EQ(refusal.caption, QStringLiteral("Self Test options"));
    EXPECT_EQ(refusal.icon, QMessageBox::Warning);
    EXPECT_EQ(keptDefect, QStringLiteral("10"));
    EXPECT_EQ(keptModel, QStringLiteral("TYPED"));
    EXPECT_TRUE(focused);
    EXPECT_EQ(ReadBytes(file), before);
}

TEST(ConfigDialog, SaveAsMovesTheConfigurationFolderAndSelectsTheNewFile) {
    WindowRig rig;
    rig.open(1);
    const fs::path line = rig.station / "Line3";
    fs::create_directories(line);
    // The picker answers only Save As requests; any other request gets an empty path, which
    // cancels that action.
    rig.window->setConfigFilePicker([&line](const FileRequest& r) {
        return r.kind == EditorFile::SaveAs ? (line / "test.bin").string() : std::string();
    });
    const auto watch = WhenDialogOpens([&](gui::ConfigDialog& d) {
        d.firmVerField()->setText(QStringLiteral("FW9"));
        d.llfButton()->click();  // cancelled: nothing changes
        d.saveAsButton()->click();
    });
    rig.window->settingButton()->click();
    // The chosen name test.bin is saved as test.cfg, so the extension is replaced by .cfg.
    ASSERT_TRUE(fs::exists(line / "test.cfg"));
    // After Save As the list shows only the files of the new folder, which holds just test.cfg.
    EXPECT_EQ(rig.window->configList()->count(), 1);
    EXPECT_EQ(rig.window->configList()->currentText(), QStringLiteral("test.cfg"));
    EXPECT_STREQ(rig.session->config().firmVer, "FW9");
    EXPECT_EQ(fs::path(rig.session->startup().paths.configFolder), line);
    const std::string settings = ReadBytes(rig.station / "AP_Setting.ini");
    // Both keys in the settings file now point at the new folder and file, so the next start loads
    // them.
    EXPECT_NE(settings.find("CONFIG_FILE_PATH=" + line.string()), std::string::npos) << settings;
    EXPECT_NE(settings.find("CONFIG_FILE_NAME=test.cfg"), std::string::npos) << settings;
}

TEST(ConfigDialog, EnablementFollowsTheChoices) {
    WindowRig rig;
    // With ASIC set to 2, the DRAM ini box is hidden and the flash ini box is shown.
    rig.setSetting("ASIC", "2");
    rig.open(1);
    const auto watch = WhenDialogOpens([&](gui::ConfigDialog& d) {
        EXPECT_FALSE(d.dramIniBox()->isVisible());
        EXPECT_TRUE(d.flashIniBox()->isVisible());
        // The loop count field is enabled only while self test is on.
        const bool selfTest = d.selfTestBox()->isChecked();
        EXPECT_EQ(d.loopField()->isEnabled(), selfTest);
        if (!selfTest) d.selfTestBox()->click();
        EXPECT_TRUE(d.loopField()->isEnabled());
        EXPECT_FALSE(d.sortingIniButton()->isEnabled());
        Shown notice;
        TakeNextMessage(rig.ui, notice);
        // Turning sorting on shows a reminder and enables the button for choosing the sorting ini
        // file.
        d.sortingBox()->click();
        EXPECT_EQ(notice.text, QStringLiteral("Do not forget to select Sorting Flash Ini file."));
        EXPECT_TRUE(d.sortingIniButton()->isEnabled());
        // Asking for the serial disables the serial field and its hex choice.
        if (!d.askSerialBox()->isChecked()) d.askSerialBox()->click();
        EXPECT_FALSE(d.serialField()->isEnabled());
        EXPECT_FALSE(d.hexChoice()->isEnabled());
        // Row 4 of the provided patterns is Type 5; adding it appends it to the selected list and
        // makes it current.
        d.providedList()->setCurrentRow(4);
        EXPECT_EQ(d.patternDescription()->text(), QStringLiteral("Type 5: Test patterns are 0, 4, 8,..."));
        const int before = d.selectedList()->count();
        d.addButton()->click();
        EXPECT_EQ(d.selectedList()->count(), before + 1);
        EXPECT_EQ(d.selectedList()->currentItem()->text(), QStringLiteral("5. Ascendant"));
        d.removeAllButton()->click();
        EXPECT_EQ(d.selectedList()->count(), 0);
        d.abortButton()->click();
    });
    rig.window->settingButton()->click();
}

// While a port is in test, the Setting button opens no dialog and the status text says so.
TEST(ConfigDialog, RefusedWhileAPortIsInTest) {
    WindowRig rig;
    // A long format time keeps the port in test while the button is pressed.
    rig.open(1, {}, 100);  // some seconds per format
    rig.window->requestRun();
    ASSERT_TRUE(WaitFor([&] { return rig.session->snapshot().anyInTest; }));
    bool opened = false;
    const auto watch = WhenDialogOpens([&](gui::ConfigDialog& d) {
        opened = true;
        d.abortButton()->click();
    });
    rig.window->settingButton()->click();
    EXPECT_FALSE(opened);
    EXPECT_NE(rig.window->statusText().indexOf(QStringLiteral("in test")), -1);
    // The run is allowed up to 120 seconds to end, so the rig is torn down with no port in test.
    ASSERT_TRUE(WaitFor([&] { return rig.runsEnded(1); }, 120000));
}

// The dialog is built directly over an editor with no file selected, so only Save As and Abort can
// be used.
TEST(ConfigDialog, WithoutASelectedFileOnlySaveAsAndAbortAndOrderModeRows) {
    ProductionConfig c{};
    EditorContext context;
    // In production-info mode the single defect limit is hidden and the add and total defect
    // fields take its place.
    context.productionInfoMode = true;
    ConfigEditor editor(c, context);
    RecordingUi ui;
    NullTrace trace;
    gui::ConfigDialog d(editor, ui, trace);
    EXPECT_FALSE(d.saveAndExitButton()->isEnabled());
    EXPECT_TRUE(d.saveAsButton()->isEnabled());
    EXPECT_TRUE(d.abortButton()->isEnabled());
    // isVisibleTo is used because the dialog itself is never shown.
    EXPECT_FALSE(d.defectLimitField()->isVisibleTo(&d));
    EXPECT_TRUE(d.addDefectField()->isVisibleTo(&d));
    EXPECT_TRUE(d.totalDefectField()->isVisibleTo(&d));
    EXPECT_TRUE(d.dramIniBox()->isVisibleTo(&d));
    // Opening rules: erase type 0, ODBT method 2, the self-test defaults.
    EXPECT_TRUE(d.eraseChoice(0)->isChecked());
    EXPECT_TRUE(d.odbtChoice(2)->isChecked());
    EXPECT_EQ(d.loopField()->text(), QStringLiteral("1"));
    EXPECT_EQ(d.eccField()->text(), QStringLiteral("20"));
    EXPECT_EQ(d.patternDescription()->text(),
              QStringLiteral("Type 1: Mix data, it contains all types data including random"));
}

}  // namespace
}  // namespace nalor
