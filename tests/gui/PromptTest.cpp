// The serial number and production information prompts, and questions asked from other
// threads: answered by the operator or ended by a stop.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <future>
#include <thread>

#include "WindowRig.h"
#include "gui/OrderPrompt.h"
#include "gui/SerialPrompt.h"
#include "gui/WindowUi.h"

namespace nalor::testing {
namespace {

// Checks the operator prompts and the prompt queue in WindowUi. SerialPrompt and OrderPrompt close
// only on valid input; Escape, close and reject leave them open, and SerialPrompt shows its
// refusals through a replaceable shower, which the test uses to collect them. WindowUi lets a
// worker thread ask a question and wait: one prompt is open at a time, later questions wait their
// turn, and a stop request ends the open and waiting ones with a fixed answer.
TEST(SerialPrompt, RefusesAnEmptyEntryAndIllegalCharactersAndTakesAValidSerial) {
    // The caption names the port; PortOfSerialCaption reads the number after "Port " from such a
    // caption.
    gui::SerialPrompt prompt("Input Serial Number for Port 3", "Please input Serial Number for Port 3.\nMAX length = 20.");
    QStringList refusals;
    prompt.setRefusalShower([&](QWidget*, const QString& text) { refusals << text; });
    prompt.show();
    QLineEdit* entry = prompt.entryField();
    EXPECT_EQ(entry->maxLength(), 20);
    // Return on the empty field gives the first refusal, and "AB#1" the second, which names the
    // first bad character.
    QTest::keyClick(entry, Qt::Key_Return);
    QTest::keyClicks(entry, "AB#1");
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(refusals, QStringList({"Please input Serial Number!", "Illgal Serial Number character = '#'"}));
    EXPECT_TRUE(prompt.isVisible());
    // Escape and closing do nothing.
    QTest::keyClick(entry, Qt::Key_Escape);
    prompt.close();
    EXPECT_TRUE(prompt.isVisible());
    // A bar-code reader types the serial and presses Enter.
    entry->clear();
    // Letters, digits, '-', '_' and '.' are all accepted.
    QTest::keyClicks(entry, "AB-12_x.9");
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(prompt.result(), QDialog::Accepted);
    EXPECT_EQ(prompt.entry(), "AB-12_x.9");
    EXPECT_EQ(gui::PortOfSerialCaption("Input Serial Number for Port 12"), 12);
}

TEST(OrderPrompt, ClosesOnlyWithAllThreeFieldsAndMovesTheFocusToTheFirstEmptyOne) {
    gui::OrderPrompt prompt;
    prompt.show();
    EXPECT_EQ(prompt.windowTitle(), "Please Input Production Information");
    EXPECT_EQ(prompt.bomField()->maxLength(), 20);
    prompt.accept();  // all empty: nothing happens
    EXPECT_TRUE(prompt.isVisible());
    prompt.workOrderField()->setText("WO1");
    prompt.weeklyCodeField()->setText("2501");
    prompt.accept();
    EXPECT_TRUE(prompt.isVisible());
    // The BOM field is the first empty one, so it gets the focus.
    EXPECT_EQ(prompt.focusWidget(), prompt.bomField());
    // Reject is ignored too, so the prompt stays open until all three fields are filled.
    prompt.reject();
    EXPECT_TRUE(prompt.isVisible());
    prompt.bomField()->setText("BOM7");
    prompt.accept();
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(prompt.info().bom, "BOM7");
}

TEST(WindowUi, AWorkerWaitsForTheOperatorAndAStopEndsAnOpenPromptWithoutAnAnswer) {
    gui::WindowUi ui;
    // Answered: the worker gets the typed serial.
    auto answered = std::async(std::launch::async, [&] {
        // A default stop_token can never be stopped, so this question waits only for the operator.
        return ui.askTextUntil(std::stop_token{}, "Input Serial Number for Port 1", "Please input");
    });
    ASSERT_TRUE(WaitFor([&] { return ui.openPrompt() != nullptr && ui.openPrompt()->isVisible(); }));
    // A serial question opens a SerialPrompt, so the test can type into its entry.
    auto* prompt = qobject_cast<gui::SerialPrompt*>(ui.openPrompt());
    ASSERT_NE(prompt, nullptr);
    QTest::keyClicks(prompt->entryField(), "SN0001");
    QTest::keyClick(prompt->entryField(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answered.get(), std::optional<std::string>("SN0001"));

    // Two questions at once are shown one after the other; a stop ends both.
    std::stop_source stop;
    auto first = std::async(std::launch::async, [&] {
        return ui.messageBoxUntil(stop.get_token(), "first", "Nalor", MessageIcon::Question, MessageButtons::YesNo);
    });
    auto second = std::async(std::launch::async, [&] {
        return ui.askTextUntil(stop.get_token(), "Input Serial Number for Port 2", "Please input");
    });
    // One prompt is shown and the other waits behind it.
    ASSERT_TRUE(WaitFor([&] { return ui.openPrompt() != nullptr && ui.waitingPrompts() == 1; }));
    stop.request_stop();
    ASSERT_TRUE(WaitFor([&] {
        return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
               second.wait_for(std::chrono::seconds(0)) == std::future_status::ready && ui.openPrompt() == nullptr;
    }));
    // A stop answers the message box with No and the text question with nothing, whether it was
    // open or waiting.
    EXPECT_EQ(first.get(), MessageAnswer::No);
    EXPECT_EQ(second.get(), std::nullopt);
    EXPECT_EQ(ui.waitingPrompts(), 0u);
    // Asked after the stop: not shown at all.
    EXPECT_EQ(ui.askTextUntil(stop.get_token(), "Input Serial Number for Port 3", "x"), std::nullopt);
    EXPECT_EQ(ui.openPrompt(), nullptr);
}

}  // namespace
}  // namespace nalor::testing
