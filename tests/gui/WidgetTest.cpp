// The window's pieces on their own: firmware box colours, port box icon and state rules, the
// text progress bar's text and repaints.
#include <gtest/gtest.h>

#include <QTest>
#include <cstring>

#include "gui/FirmwareBox.h"
#include "gui/PortBoxWidget.h"
#include "gui/TextProgressBar.h"
#include "station/StationStartup.h"

namespace nalor::testing {
namespace {

// The widget's palette is checked alongside FirmwareBoxAlarm for every case, so the function and
// the box cannot drift apart. Red also brings white text, checked only on the red cases. The
// "overridden" settings hold the missing-code text in fwVersion, and with them even the exact text
// gives no alarm.
TEST(FirmwareBox, RedOnlyForTheExactMissingCodeTextAndNeverForTheOverride) {
    StationSettings plain;
    StationSettings overridden;
    std::strcpy(overridden.fwVersion, " RAM Code: Not exist or Error!");
    struct Case {
        std::string text;
        const StationSettings* settings;
        bool red;
    } cases[] = {
        {kRamCodeMissingText, &plain, true},
        {"RAM Code: Not exist or Error!", &plain, false},   // no leading space
        {" RAM Code: Not exist or Error! ", &plain, false},  // trailing space
        {" RAM Code: Date: 2012/11/30, Version: 257", &plain, false},
        {kRamCodeMissingText, &overridden, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::FirmwareBoxAlarm(c.text, *c.settings), c.red) << "'" << c.text << "'";
        // A fresh box for each case, so no colour set by an earlier case can carry over into the
        // next check.
        gui::FirmwareBox box;
        box.showText(c.text, *c.settings);
        EXPECT_EQ(box.palette().color(QPalette::Base) == QColor(255, 0, 0), c.red) << "'" << c.text << "'";
        if (c.red) {
            EXPECT_EQ(box.palette().color(QPalette::Text), QColor(255, 255, 255));
        }
    }
}

// Colours come from ColoursOf(state), as they would for a real port. The version is what
// showSnapshot compares to skip a snapshot it has already shown.
PortBoxSnapshot Snapshot(PortBoxState state, std::string title, PortIcon icon, uint64_t version) {
    PortBoxSnapshot s;
    s.state = state;
    s.colours = ColoursOf(state);
    s.title = std::move(title);
    s.icon = icon;
    s.version = version;
    return s;
}

TEST(PortBoxWidget, AnUntitledPortShowsNoIconAndAVacantPortTheEmptyPortIcon) {
    gui::PortBoxWidget box(4);
    // The snapshot asks for the Vacant icon, but an empty title makes the box show none at all.
    box.showSnapshot(Snapshot(PORT_UNASSIGNED, "", PortIcon::Vacant, 1));
    EXPECT_EQ(box.state(), PORT_UNASSIGNED);
    EXPECT_EQ(box.icon(), PortIcon::None);
    EXPECT_TRUE(box.iconLabel()->pixmap().isNull());
    EXPECT_EQ(box.statusEdit()->backgroundColour(), QColor(255, 255, 255));

    box.showSnapshot(Snapshot(PORT_VACANT, "Port 5     (PC A-5)", PortIcon::Vacant, 2));
    EXPECT_EQ(box.title(), "Port 5     (PC A-5)");
    EXPECT_EQ(box.icon(), PortIcon::Vacant);
    EXPECT_FALSE(box.iconLabel()->pixmap().isNull());

    PortBoxSnapshot running = Snapshot(PORT_RUNNING, "Port 5     (PC A-5)", PortIcon::Drive, 3);
    // The CRLF line ends become plain newlines and the trailing line end is dropped, as the
    // expected plain text shows.
    running.status = "Port 5:\r\nDownload LLF code\r\n";
    running.progressTextVisible = true;
    running.progressText = "Erase";
    running.progressPercent = 40;
    box.showSnapshot(running);
    EXPECT_EQ(box.statusEdit()->toPlainText(), "Port 5:\nDownload LLF code");
    EXPECT_EQ(box.statusEdit()->backgroundColour(), QColor(128, 160, 255));
    EXPECT_EQ(box.statusEdit()->textColour(), QColor(255, 255, 255));
    EXPECT_EQ(box.progressBar()->shownText(), "Erase");
    // An unchanged version is skipped.
    running.status = "ignored";
    box.showSnapshot(running);
    EXPECT_EQ(box.statusEdit()->toPlainText(), "Port 5:\nDownload LLF code");
}

// The bar shows "N%" unless a text is set, and setting the empty text goes back to the percentage.
// repaintRequests counts the repaints the bar asks for; it is read after the window is exposed, so
// the later checks are relative to that.
TEST(TextProgressBar, CustomTextReplacesThePercentageAndRepaintsOnlyWhenTheBarMoves) {
    gui::TextProgressBar bar;
    bar.resize(200, 20);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.setPosition(37);
    EXPECT_EQ(bar.shownText(), "37%");
    bar.setText("Erase CE 3");
    EXPECT_EQ(bar.shownText(), "Erase CE 3");
    bar.setText("");
    EXPECT_EQ(bar.shownText(), "37%");

    const int before = bar.repaintRequests();
    EXPECT_EQ(bar.setPosition(37), 37);
    EXPECT_EQ(bar.repaintRequests(), before);  // same position
    bar.setRange(0, 1000);
    // At 200 pixels, 37 of 100 fills 74 pixels, and 372 of 1000 fills 74.4, which is still 74, so
    // there is no repaint. 380 fills 76 pixels and gives exactly one repaint.
    bar.setPosition(372);  // 74.4 pixels: still 74
    EXPECT_EQ(bar.repaintRequests(), before);
    bar.setPosition(380);
    EXPECT_EQ(bar.repaintRequests(), before + 1);
    // Only the first "Same" changes the text, so the two calls add one repaint between them.
    bar.setText("Same");
    bar.setText("Same");
    EXPECT_EQ(bar.repaintRequests(), before + 2);
    bar.setShowText(false);
    EXPECT_EQ(bar.shownText(), "");
}

}  // namespace
}  // namespace nalor::testing
