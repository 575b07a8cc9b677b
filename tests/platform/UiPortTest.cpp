// Questions a stop ends: the answer box a waiting question uses, and what the plain front ends
// give once a stop is requested.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/UiPort.h"

namespace nalor {
namespace {

using namespace std::chrono_literals;

// Each case runs some steps before the wait and some from another thread 20 ms later; wait must
// end with the given answer or nullopt, well within 5 s.
TEST(PromptAnswer, WaitEndsWithTheAnswerOrTheStop) {
    struct Case {
        const char* name;
        std::function<void(PromptAnswer<int>&, std::stop_source&)> before;  // ahead of the wait
        std::function<void(PromptAnswer<int>&, std::stop_source&)> during;  // from another thread
        std::optional<int> expected;
    };
    // give builds a step that answers v; stop requests a stop on the source whose token the wait
    // uses.
    const auto give = [](int v) { return [v](PromptAnswer<int>& a, std::stop_source&) { a.give(v); }; };
    const auto stop = [](PromptAnswer<int>&, std::stop_source& s) { s.request_stop(); };
    const auto nothing = [](PromptAnswer<int>&, std::stop_source&) {};
    const Case cases[] = {
        {"answered while waiting", nothing, give(7), 7},
        {"stopped while waiting", nothing, stop, std::nullopt},
        {"stopped before asking", stop, nothing, std::nullopt},
        {"answered, then stopped", give(7), stop, 7},
        {"the first answer counts", [](PromptAnswer<int>& a, std::stop_source&) { a.give(7), a.give(8); }, nothing, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptAnswer<int> answer;
        std::stop_source source;
        c.before(answer, source);
        // The delay lets the during step usually come after wait has begun, so wait must wake on a
        // give or a stop, not only see one made ahead of it.
        std::thread other([&] {
            std::this_thread::sleep_for(20ms);
            c.during(answer, source);
        });
        const auto started = std::chrono::steady_clock::now();
        const std::optional<int> got = answer.wait(source.get_token());
        // Joining before the checks keeps answer and source alive until the thread that refers to
        // them is done.
        other.join();
        EXPECT_EQ(got, c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
}

TEST(UiPort, AStoppedQuestionIsNotShownAndGetsTheUnansweredAnswer) {
    struct Case {
        MessageButtons buttons;
        MessageAnswer unanswered;
    };
    const Case cases[] = {
        {MessageButtons::Ok, MessageAnswer::Ok},
        {MessageButtons::OkCancel, MessageAnswer::Cancel},
        {MessageButtons::YesNo, MessageAnswer::No},
    };
    for (const Case& c : cases) {
        RecordingUi ui;
        std::stop_source source;
        // Without a stop, the queued answer and text come back as if the user had given them.
        ui.queueAnswer(MessageAnswer::Cancel);
        EXPECT_EQ(ui.messageBoxUntil(source.get_token(), "text", "caption", MessageIcon::Question, c.buttons),
                  MessageAnswer::Cancel);
        ui.queueText(std::string("SN1"));
        EXPECT_EQ(ui.askTextUntil(source.get_token(), "caption", "prompt"), std::optional<std::string>("SN1"));

        // After the stop, messageBoxUntil returns the answer that fits the buttons when nobody
        // answers, Ok, Cancel or No, and askTextUntil gives nullopt even with text queued.
        source.request_stop();
        EXPECT_EQ(ui.messageBoxUntil(source.get_token(), "text", "caption", MessageIcon::Question, c.buttons),
                  c.unanswered);
        ui.queueText(std::string("SN2"));
        EXPECT_EQ(ui.askTextUntil(source.get_token(), "caption", "prompt"), std::nullopt);
        // Only the first question of each kind was recorded, so the stopped ones were never shown.
        EXPECT_EQ(ui.messages().size(), 1u);
        EXPECT_EQ(ui.prompts().size(), 1u);
    }
}

}  // namespace
}  // namespace nalor
