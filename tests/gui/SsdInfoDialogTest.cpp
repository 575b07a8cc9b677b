// The SSD Info dialog over simulated drives: the port list, the page actions and their
// questions, the Flash Data page's buffer, the busy rules and the Info button.
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QFile>
#include <QTest>

#include "SsdInfoRig.h"
#include "config/ConfigTestTemp.h"
#include "gui/AnalysisPage.h"
#include "gui/BasicInfoPage.h"
#include "gui/FlashDataPage.h"
#include "gui/ToolMessageList.h"

namespace nalor::testing {
namespace {

using gui::FlashDataPage;

// Runs the SSD Info dialog over simulated drives; kNoPort is the line each action ends with when
// no port is selected. Each page writes its output lines, line ends included, to its own message
// list, read here through Lines and searched with Contains; actions are run through the rig's run,
// and questions the dialog asks are answered by a handler set with answerNext before the action.
// The tests cover the port box and its entry parsing, every action without a drive, a report on a
// formatted drive with its Erase All question and context menu, the Flash Data page's write, read,
// edit and erase, and the Info button on the main window.
constexpr const char* kNoPort = "Select port fail, please scan again.\r\n";

std::vector<std::string> Lines(gui::SsdInfoPage* page) { return page->messageList()->lines(); }

// True when any line contains the text as a substring, so a partial line such as "Flash ID = "
// matches.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(SsdInfoDialog, PortEntriesAreSortedAsTextAndTheSeventhCharacterNamesThePort) {
    WindowRig rig;
    rig.open(0);
    std::string error;
    // Ports here are numbered as the operator counts them, while presence is zero-based, so ports
    // 2 and 10 are presence[1] and presence[9].
    ASSERT_TRUE(rig.devices.plugSimDrive(2, "rom-a", error)) << error;
    ASSERT_TRUE(rig.devices.plugSimDrive(10, "rom-a", error)) << error;
    PortPresenceTable& presence = rig.session->station().core().presence;
    ASSERT_TRUE(WaitFor([&] { return presence[1].present && presence[9].present; }));
    gui::SsdInfoDialog dialog(rig.session->station(), rig.window.get());
    EXPECT_EQ(dialog.windowTitle(), "SSD Info");
    ASSERT_EQ(dialog.portBox()->count(), 2);
    // Entries sort as text, so " Port 10" comes before " Port 2" because '1' sorts before '2'.
    EXPECT_EQ(dialog.portBox()->itemText(0), " Port 10");
    EXPECT_EQ(dialog.portBox()->itemText(1), " Port 2");
    EXPECT_EQ(dialog.portBox()->currentIndex(), 0);
    // selectedPort is zero-based: the first entry, port 10, gives 9.
    EXPECT_EQ(dialog.selectedPort(), 9);
    dialog.portBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.selectedPort(), 1);
    const QStringList tabs = {"Basic Info", "Erase Count", "Bad Block Info", "Flash Data"};
    for (int i = 0; i < tabs.size(); ++i) EXPECT_EQ(dialog.tabs()->tabText(i), tabs[i]);
    EXPECT_EQ(dialog.tabs()->currentIndex(), 0);
    // The Basic Info page names the attached drives when it opens.
    EXPECT_EQ(Lines(dialog.basicInfoPage()),
              (std::vector<std::string>{"Port 2 is attached.\r\n", "Port 10 is attached.\r\n"}));

    // A drive pulled after the scan.
    dialog.portBox()->setCurrentIndex(0);
    ASSERT_TRUE(rig.devices.unplugSimDrive(10));
    ASSERT_TRUE(WaitFor([&] { return !presence[9].present; }));
    dialog.basicInfoPage()->runAction(1);
    ASSERT_TRUE(WaitFor([&] { return !dialog.busy(); }));
    // The box still names port 10, so the action finds its drive gone and the list holds only the
    // not-available line.
    EXPECT_EQ(Lines(dialog.basicInfoPage()), std::vector<std::string>{"Select port 10 is not available.\r\n"});

    struct Case {
        const char* entry;
        int port;
    };
    for (const Case& c : {Case{" Port 1", 0}, Case{" Port 16", 15}, Case{" Port 7x", 6}, Case{" Port ", -1},
                          Case{"", -1}, Case{" Port x1", -1}}) {
        // The port comes from the digits starting at the seventh character, minus one: " Port 16"
        // gives 15, " Port 7x" stops at the x and gives 6, and an entry with no digit there gives
        // -1.
        EXPECT_EQ(gui::PortOfEntry(QString::fromLatin1(c.entry)), c.port) << c.entry;
    }
}

TEST(SsdInfoDialog, WithoutADriveEveryActionSaysSelectPortFail) {
    SsdInfoRig s;
    s.open(0, false);
    gui::SsdInfoDialog& d = *s.dialog;
    EXPECT_EQ(d.portBox()->count(), 0);
    EXPECT_LT(d.selectedPort(), 0);
    EXPECT_EQ(Lines(d.basicInfoPage()), std::vector<std::string>{"No SSD is attached.\r\n"});

    gui::BasicInfoPage* basic = d.basicInfoPage();
    FlashDataPage* flash = d.flashDataPage();
    // Each entry pairs the page whose list gets the output with a click on one of its actions; for
    // Run, function entry 1 is chosen first.
    const std::vector<std::pair<gui::SsdInfoPage*, std::function<void()>>> actions = {
        {basic, [&] { basic->button(1)->click(); }},
        {basic, [&] { basic->button(2)->click(); }},
        {basic, [&] { basic->button(3)->click(); }},
        {basic, [&] { basic->button(4)->click(); }},
        {basic, [&] { basic->functionBox()->setCurrentIndex(1), basic->runButton()->click(); }},
        {d.eraseCountPage(), [&] { d.eraseCountPage()->analysisButton()->click(); }},
        {d.badBlockInfoPage(), [&] { d.badBlockInfoPage()->analysisButton()->click(); }},
        {flash, [&] { flash->button(FlashDataPage::ReadButton)->click(); }},
        {flash, [&] { flash->button(FlashDataPage::WriteButton)->click(); }},
        {flash, [&] { flash->button(FlashDataPage::EraseButton)->click(); }},
        {flash, [&] { flash->button(FlashDataPage::BeInfoButton)->click(); }},
    };
    for (size_t i = 0; i < actions.size(); ++i) {
        ASSERT_TRUE(s.run(actions[i].second)) << "action " << i;
        const std::vector<std::string> lines = Lines(actions[i].first);
        ASSERT_FALSE(lines.empty()) << "action " << i;
        // With no port selected, each action ends on kNoPort and never prints the attached header
        // that a report starts with.
        EXPECT_EQ(lines.back(), kNoPort) << "action " << i;
        EXPECT_FALSE(Contains(lines, "attached ===")) << "action " << i;
    }
}

TEST(SsdInfoDialog, OnAFormattedDriveTheReportFillsTheListAndTheQuestionsComeFirst) {
    SsdInfoRig s;
    s.open(1, true);
    gui::SsdInfoDialog& d = *s.dialog;
    gui::BasicInfoPage* basic = d.basicInfoPage();
    EXPECT_EQ(d.selectedPort(), 0);

    ASSERT_TRUE(s.run([&] { basic->button(2)->click(); }));
    const std::vector<std::string> report = Lines(basic);
    ASSERT_GT(report.size(), 10u);
    // The report's first line is a header naming the port.
    EXPECT_EQ(report.front(), "=== Port 1 is attached === \n");
    EXPECT_TRUE(Contains(report, "Flash ID = "));
    // The list shows each line without its line ends.
    for (const QString& shown : basic->messageList()->shownTexts()) {
        EXPECT_FALSE(shown.contains('\r') || shown.startsWith('\n') || shown.endsWith('\n')) << shown.toStdString();
    }
    // Tabs keep their content.
    d.tabs()->setCurrentIndex(3);
    d.tabs()->setCurrentIndex(0);
    EXPECT_EQ(Lines(basic), report);

    // Run with entry 0: the hint, and nothing else happens.
    QString hint;
    s.answerNext([&](QMessageBox& box) {
        hint = box.text();
        box.accept();
    });
    basic->functionBox()->setCurrentIndex(0);
    // Function entry 0 is no function, so Run only shows the hint.
    ASSERT_TRUE(s.run([&] { basic->runButton()->click(); }));
    EXPECT_EQ(hint, "Select one of following functions from menu.\r\nThen press 'Run'.");

    // Erase All asks first, with No as the default; while it waits the page's buttons are
    // disabled and the dialog stays open; No leaves the drive as it was.
    QString question;
    bool noIsDefault = false;
    bool heldWhileAsking = false;
    s.answerNext([&](QMessageBox& box) {
        question = box.text();
        noIsDefault = box.defaultButton() == box.button(QMessageBox::No);
        // Inside the question the test tries reject and close on the dialog; it must stay open and
        // busy, with the page, analysis and scan buttons disabled.
        d.reject();
        d.close();
        heldWhileAsking = d.busy() && d.isVisible() && !basic->runButton()->isEnabled() &&
                          !basic->button(1)->isEnabled() && !d.eraseCountPage()->analysisButton()->isEnabled() &&
                          !d.scanButton()->isEnabled();
        box.button(QMessageBox::No)->click();
    });
    // Entry 5 is Erase All, as the question text shows.
    basic->functionBox()->setCurrentIndex(5);
    ASSERT_TRUE(s.run([&] { basic->runButton()->click(); }));
    EXPECT_EQ(question, "Erase Type = Erase ALL\n Are you sure ?");
    EXPECT_TRUE(noIsDefault);
    EXPECT_TRUE(heldWhileAsking);
    EXPECT_TRUE(basic->runButton()->isEnabled());
    EXPECT_TRUE(d.isVisible());
    // Running the report again gives the same lines, so No left the drive untouched.
    ASSERT_TRUE(s.run([&] { basic->button(2)->click(); }));
    EXPECT_EQ(Lines(basic), report);

    // The context menu: only inside the list; Save the messages writes the lines as they came.
    const std::filesystem::path folder = FreshTestFolder();
    // The chooser must be asked for a text file; it returns a name without extension, so the file
    // lands as report.txt.
    d.bench().saves().setChooser([&](QWidget*, SaveKind kind, const QString&, const QString&) {
        EXPECT_EQ(kind, SaveKind::Text);
        return QString::fromStdString((folder / "report").string());
    });
    QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(2, 2), basic->runButton()->mapToGlobal(QPoint(2, 2)));
    // A context menu request on the Run button, outside the list, must not open the menu.
    QCoreApplication::sendEvent(basic->runButton(), &outside);
    EXPECT_FALSE(basic->contextMenu()->isVisible());
    QWidget* viewport = basic->messageList()->viewport();
    QContextMenuEvent inside(QContextMenuEvent::Keyboard, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(viewport, &inside);
    // The same request on the list's viewport opens it.
    EXPECT_TRUE(basic->contextMenu()->isVisible());
    EXPECT_EQ(basic->contextMenu()->title(), "ODBT_TOOL");
    basic->contextMenu()->hide();
    const QList<QAction*> items = basic->contextMenu()->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[1]->text(), "Save the messages as File...");
    ASSERT_TRUE(s.run([&] { items[1]->trigger(); }));
    std::string expected;
    for (const std::string& l : report) expected += l;
    // The file holds the stored lines joined as they came, line ends included.
    EXPECT_EQ(ReadBytes(folder / "report.txt"), expected);
    // The first item clears the list.
    items[0]->trigger();
    EXPECT_EQ(basic->messageList()->count(), 0);

    // Closing leaves no drive open.
    d.accept();
    EXPECT_FALSE(d.isVisible());
    // After accept, slot 0 holds no device handle, so the drive was closed.
    EXPECT_EQ(d.bench().drives().slot(0).deviceHandle, kInvalidHandle);
}

TEST(SsdInfoDialog, FlashDataWritesAPatternReadsItBackAndWritesAnEditedByte) {
    SsdInfoRig s;
    s.open(1, true);
    FlashDataPage* f = s.dialog->flashDataPage();
    EXPECT_EQ(f->bchBox()->currentText(), "24");
    EXPECT_EQ(f->patternBox()->currentIndex(), -1);
    EXPECT_EQ(f->shownSize(), 1024u);
    const std::pair<FlashDataPage::Field, int> limits[] = {
        {FlashDataPage::BeField, 1},   {FlashDataPage::CeField, 2},    {FlashDataPage::ChField, 1},
        {FlashDataPage::BlockField, 5}, {FlashDataPage::PageField, 3}, {FlashDataPage::RangeField, 3},
        {FlashDataPage::LoopField, 5}};
    // Each field's length limit in characters.
    for (const auto& [field, digits] : limits) EXPECT_EQ(f->field(field)->maxLength(), digits) << field;
    // Block 200 is 0xC8, as the Write Pass line shows it.
    f->field(FlashDataPage::BlockField)->setText("200");

    // "55 AA", Write, the buffers cleared, Read: the dump shows the pattern again.
    f->fillPattern(4);
    // The first write prepares the port, which prints Install FA Code; the read below must not
    // print it again.
    ASSERT_TRUE(s.run([&] { f->button(FlashDataPage::WriteButton)->click(); }));
    const std::vector<std::string> written = Lines(f);
    EXPECT_TRUE(Contains(written, "Install FA Code.\r\n"));
    EXPECT_TRUE(Contains(written, "Write Pass => BE:0x00 CE:0x00 CH:0x00 Block:0xC8 Page:0x00 \n"));
    const size_t shown = f->shownSize();
    ASSERT_GT(shown, 1024u);
    // clear empties the list and zeroes the shown buffer, so the read below has to refill it.
    f->clear();
    EXPECT_EQ(f->messageList()->count(), 0);
    EXPECT_EQ(f->shownData()[0], 0);
    ASSERT_TRUE(s.run([&] { f->button(FlashDataPage::ReadButton)->click(); }));
    EXPECT_FALSE(Contains(Lines(f), "Install FA Code."));  // the port was prepared once
    for (size_t i = 0; i < shown; ++i) {
        // Even bytes hold 0x55 and odd ones 0xAA, and after a read the reference matches the data
        // byte for byte.
        ASSERT_EQ(f->shownData()[i], i % 2 == 0 ? 0x55 : 0xAA) << i;
        ASSERT_EQ(f->shownReference()[i], f->shownData()[i]) << i;
    }

    // An edit: the old value becomes the reference, the byte differs (red) until the next read;
    // Write (after an erase of the block) takes it to the flash.
    f->editByte(3, 0x12);
    // Byte 3 is odd, so its old value 0xAA becomes the reference.
    EXPECT_EQ(f->shownReference()[3], 0xAA);
    EXPECT_EQ(f->shownData()[3], 0x12);
    const QColor red(255, 0, 0);
    // Only the edited cell is drawn with red text.
    EXPECT_EQ(f->dump()->cellLook(3).text, red);
    EXPECT_NE(f->dump()->cellLook(2).text, red);
    ASSERT_TRUE(s.run([&] { f->button(FlashDataPage::EraseButton)->click(); }));
    EXPECT_EQ(Lines(f).back(), "Erase Pass.\r\n");
    EXPECT_EQ(f->shownData()[3], 0x12);  // an erase leaves the buffer alone
    ASSERT_TRUE(s.run([&] { f->button(FlashDataPage::WriteButton)->click(); }));
    ASSERT_TRUE(s.run([&] { f->button(FlashDataPage::ReadButton)->click(); }));
    EXPECT_EQ(f->shownData()[3], 0x12);
    // After the erase, write and read, the flash holds 0x12, so data and reference agree and the
    // red is gone.
    EXPECT_EQ(f->shownReference()[3], 0x12);
    EXPECT_NE(f->dump()->cellLook(3).text, red);
    EXPECT_EQ(f->shownData()[2], 0x55);
    // The dump's own edit reaches the page the same way.
    Q_EMIT f->dump()->valueEdited(7, 0x34);
    EXPECT_EQ(f->shownData()[7], 0x34);
    EXPECT_EQ(f->shownReference()[7], 0xAA);

    // Page 5 of the block holds "5A A5"; the trackbar at 5 reads it once, range and loop 1.
    f->field(FlashDataPage::PageField)->setText("5");
    // Pattern 5 goes to page 5; pattern 2 is then only loaded into the buffer, and page, range and
    // loop get other values, so the trackbar read must override all of them.
    f->fillPattern(5);
    ASSERT_TRUE(s.run([&] { f->button(FlashDataPage::WriteButton)->click(); }));
    f->fillPattern(2);
    f->field(FlashDataPage::PageField)->setText("0");
    f->field(FlashDataPage::RangeField)->setText("3");
    f->field(FlashDataPage::LoopField)->setText("2");
    EXPECT_GT(f->trackbar()->maximum(), 5);
    ASSERT_TRUE(s.run([&] { f->trackbar()->setValue(5); }));
    EXPECT_EQ(f->trackbarValue()->text(), "5");
    // Moving the trackbar to 5 sets page 5 and forces range and loop to 1, so no loop count is
    // printed.
    EXPECT_EQ(f->field(FlashDataPage::PageField)->text(), "5");
    EXPECT_EQ(f->field(FlashDataPage::RangeField)->text(), "1");
    EXPECT_EQ(f->field(FlashDataPage::LoopField)->text(), "1");
    EXPECT_FALSE(Contains(Lines(f), "Loop Count"));
    // The shown bytes are page 5's pattern, not pattern 2 from the buffer.
    EXPECT_EQ(f->shownData()[0], 0x5A);
    EXPECT_EQ(f->shownData()[1], 0xA5);
}

TEST(SsdInfoDialog, InfoOpensTheDialogModallyAndIsRefusedWhileAPortIsInTest) {
    WindowRig rig;
    rig.open(1, {}, 100);
    bool opened = false;
    // The hook receives the dialog; the zero-delay timer fires once events run again, checks that
    // the dialog is modal and accepts it so it closes.
    rig.window->setInfoDialogHook([&](gui::SsdInfoDialog& dialog) {
        opened = true;
        QTimer::singleShot(0, &dialog, [&dialog] {
            EXPECT_TRUE(dialog.isModal());
            dialog.accept();
        });
    });
    ASSERT_TRUE(rig.window->infoButton()->isEnabled());
    rig.window->requestRun();
    ASSERT_TRUE(WaitFor([&] { return rig.session->snapshot().anyInTest; }));
    // While a port is in test the click is refused and the hook is never called.
    rig.window->infoButton()->click();
    EXPECT_FALSE(opened);
    ASSERT_TRUE(WaitFor([&] { return rig.runsEnded(1); }, 120000));
    // After the run has ended, the same click opens the dialog.
    rig.window->infoButton()->click();
    EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace nalor::testing
