// The SSD Info dialog's adapters: lines and progress from a worker reach the widgets in order,
// the list's display of a line, and the save dialog's default extensions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <thread>

#include "WindowRig.h"
#include "gui/ToolLineSink.h"
#include "gui/ToolMessageList.h"
#include "gui/ToolSaveDialog.h"

namespace nalor::testing {
namespace {

// Checks the adapters that let worker threads feed the SSD Info dialog: ToolLineSink and
// ToolProgressView are called from another thread, and their changes reach the list, bar and
// labels in call order. ToolMessageList keeps each line as it came, line ends included, and shows
// it through DisplayTextOfLine. WithDefaultExtension and ToolSaveDialog supply the save path, the
// latter by asking a replaceable chooser.
TEST(ToolLineSink, LinesAndClearsFromAWorkerArriveInOrderAndKeepTheirLineEnds) {
    gui::ToolMessageList list(13);
    gui::ToolLineSink sink(&list);
    std::thread worker([&] {
        sink.add("first\r\n");
        // The clear comes after "first", so that line is gone, and 500 numbered lines plus the
        // last one make 501.
        sink.clear();
        for (int i = 0; i < 500; ++i) sink.add("line " + std::to_string(i) + "\n");
        sink.add("\r\nPackage: SDP");
    });
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return list.count() == 501; }));
    QCoreApplication::processEvents();
    const std::vector<std::string> lines = list.lines();
    ASSERT_EQ(lines.size(), 501u);
    EXPECT_EQ(lines[0], "line 0\n");
    EXPECT_EQ(lines[499], "line 499\n");
    EXPECT_EQ(lines[500], "\r\nPackage: SDP");
    // The stored line keeps its leading CR LF; the shown text drops it.
    EXPECT_EQ(list.shownTexts().last(), "Package: SDP");
}

TEST(ToolMessageList, ShowsALineWithoutItsLineEndsAndWithTabStopsOfEight) {
    struct Case {
        const char* line;
        const char* shown;
    };
    for (const Case& c : {Case{"Port 1 is attached.\r\n", "Port 1 is attached."},
                          Case{"\nPackage\t\tEarly_bad", "Package         Early_bad"},
                          Case{"0001\t   3", "0001       3"},
                          Case{"a\nb\n", "a b"},
                          Case{"\r\n\r\n", ""}}) {
        // Tabs move to the next multiple of eight: "Package" is 7 characters, so the first tab
        // adds 1 space and the second 8, and "0001" gets 4 before its own 3; an inner newline
        // becomes a space, and a line of only line ends shows empty.
        EXPECT_EQ(gui::DisplayTextOfLine(c.line), QString::fromLatin1(c.shown)) << c.line;
    }
}

TEST(ToolProgressView, AWorkerMovesTheBarAndTheTexts) {
    QProgressBar bar;
    QLabel position, elapsed;
    gui::ToolProgressView view(&bar, &position, &elapsed);
    std::thread worker([&] {
        view.setRange(40);
        view.setPosition(12);
        view.setPositionText("BE0, Chip2, Block = 0x0010(16)");
        view.setElapsedText("00:00:01.250");
    });
    worker.join();
    // The elapsed text is set last, so once it shows, the range, position and position text set
    // before it have arrived too.
    ASSERT_TRUE(WaitFor([&] { return elapsed.text() == "00:00:01.250"; }));
    EXPECT_EQ(bar.maximum(), 40);
    EXPECT_EQ(bar.value(), 12);
    EXPECT_EQ(position.text(), "BE0, Chip2, Block = 0x0010(16)");
}

TEST(ToolSaveDialog, ANameWithoutExtensionGetsTheKindsAndCancelGivesNothing) {
    EXPECT_EQ(gui::WithDefaultExtension("/tmp/report", SaveKind::Text), "/tmp/report.txt");
    EXPECT_EQ(gui::WithDefaultExtension("/tmp/sblock", SaveKind::Binary), "/tmp/sblock.bin");
    // The dot in the folder name v1.2 is not taken as an extension.
    EXPECT_EQ(gui::WithDefaultExtension("/tmp/v1.2/report", SaveKind::Text), "/tmp/v1.2/report.txt");
    // A name that already has an extension keeps it.
    EXPECT_EQ(gui::WithDefaultExtension("/tmp/report.log", SaveKind::Text), "/tmp/report.log");

    QWidget owner;
    gui::ToolSaveDialog saves(&owner, QStringLiteral("/station"));
    QString askedFolder;
    saves.setChooser([&](QWidget*, SaveKind, const QString&, const QString& folder) {
        askedFolder = folder;
        return QString();
    });
    std::optional<std::string> chosen = std::string("unset");
    std::thread worker([&] { chosen = saves.chooseSavePath(SaveKind::Binary, "Save S Block contents"); });
    // The chooser runs while the worker waits in chooseSavePath, and it is handed the folder the
    // dialog was given.
    ASSERT_TRUE(WaitFor([&] { return !askedFolder.isEmpty(); }));
    worker.join();
    EXPECT_EQ(askedFolder, "/station");
    // An empty name from the chooser gives no path.
    EXPECT_FALSE(chosen.has_value());
}

}  // namespace
}  // namespace nalor::testing
