// A stop while the scan or a worker waits in a question nobody answers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "StationRig.h"

namespace nalor::test {
namespace {

using namespace std::chrono_literals;

// A front end whose questions wait for a person who never answers: only the stop token given
// with a question ends it. answerAll() is the way out for a test whose stop does not return.
class UnansweredUi final : public UiPort {
public:
    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override {
        return messageBoxUntil(std::stop_token(), text, caption, icon, buttons);
    }
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override {
        return askTextUntil(std::stop_token(), caption, prompt);
    }
    MessageAnswer messageBoxUntil(std::stop_token stop, const std::string&, const std::string&, MessageIcon,
                                  MessageButtons buttons) override {
        return waitForPerson(stop) ? MessageAnswer::Ok : UnansweredAnswer(buttons);
    }
    std::optional<std::string> askTextUntil(std::stop_token stop, const std::string&, const std::string&) override {
        if (waitForPerson(stop)) return std::string("SN-ANSWERED");
        return std::nullopt;
    }

    // Until n questions are open at once; false when limit passed first.
    bool waitOpen(int n, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return open_ >= n; });
    }
    void answerAll() {
        std::lock_guard lock(mutex_);
        answerAll_ = true;
        for (const auto& answer : answers_) answer->give(true);
    }
    int asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    int open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    // Questions that reached the front end with their stop already requested.
    int askedAfterStop() const {
        std::lock_guard lock(mutex_);
        return askedAfterStop_;
    }

private:
    bool waitForPerson(const std::stop_token& stop) {
        auto answer = std::make_shared<PromptAnswer<bool>>();
        {
            std::lock_guard lock(mutex_);
            ++asked_;
            askedAfterStop_ += stop.stop_requested() ? 1 : 0;
            ++open_;
            if (answerAll_) answer->give(true);
            answers_.push_back(answer);
        }
        changed_.notify_all();
        const bool answered = answer->wait(stop).has_value();
        {
            std::lock_guard lock(mutex_);
            --open_;
        }
        changed_.notify_all();
        return answered;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<PromptAnswer<bool>>> answers_;
    int asked_ = 0;
    int open_ = 0;
    int askedAfterStop_ = 0;
    bool answerAll_ = false;
};

constexpr auto kQuestionLimit = 10s;
constexpr auto kStopLimit = 10s;

// Stops the station on a thread of its own. True when stop() returned true in time; otherwise
// the questions are answered so that the workers, the stop and the test can end.
bool StopsWithin(Station& station, UnansweredUi& ui) {
    auto stopping = std::async(std::launch::async, [&station] { return station.stop(kStopLimit); });
    const bool returned = stopping.wait_for(kStopLimit + 5s) == std::future_status::ready;
    if (!returned) {
        ADD_FAILURE() << "stop() still waits with a question open";
        ui.answerAll();
    }
    const bool stopped = stopping.get();
    if (!stopped) ui.answerAll();
    return returned && stopped;
}

TEST(StopPrompt, StopEndsTheSerialPromptTheScanWaitsIn) {
    struct Case {
        const char* name;
        bool scanThread;  // the station's scan thread, else scanPass() on a thread of the front end
    };
    for (const Case& c : {Case{"scan thread", true}, Case{"scanPass", false}}) {
        SCOPED_TRACE(c.name);
        UnansweredUi ui;
        StationRig rig;
        rig.frontUi = &ui;
        rig.setup.config.askSerial = 1;
        rig.plug(3);
        Station& station = rig.make();
        std::thread passes;
        if (c.scanThread) {
            ASSERT_TRUE(station.start());
        } else {
            passes = std::thread([&station] {
                while (station.scanPass()) {
                }
            });
        }
        const bool open = ui.waitOpen(1, kQuestionLimit);
        if (!open) {
            ui.answerAll();
            station.stop(kStopLimit);
            if (passes.joinable()) passes.join();
        }
        ASSERT_TRUE(open) << "the serial prompt was never shown";

        EXPECT_TRUE(StopsWithin(station, ui));
        if (passes.joinable()) passes.join();
        EXPECT_TRUE(station.stopped());
        EXPECT_EQ(ui.open(), 0);
        EXPECT_EQ(ui.asked(), 1);  // the scan asked nothing more once stopped
        EXPECT_EQ(ui.askedAfterStop(), 0);
        EXPECT_EQ(station.config().portSerial(3), "");
        EXPECT_EQ(rig.trace.contains("[AutoScan] Stop\n"), c.scanThread);
        EXPECT_FALSE(station.start());
        EXPECT_FALSE(station.scanPass());
    }
}

TEST(StopPrompt, StopEndsTheMessageBoxesWorkersWaitInAndLaterOnesAreNotShown) {
    UnansweredUi ui;
    StationRig rig;
    rig.frontUi = &ui;
    rig.traceOn = false;
    for (int p : {0, 1}) rig.plug(p);
    Station& station = rig.make();
    // Runs that report a parameter file they cannot read, twice, as a run does for each file.
    station.setLlfRunner([](LlfEnv& env, PortSlot& slot, const ProductionConfig&, std::string&) {
        for (int i = 0; i < 2; ++i)
            env.ui.messageBox("Flash Ini file format error at line = 3", "Load Flash Ini file", MessageIcon::Error);
        slot.errorCode = 0;
    });
    ASSERT_TRUE(station.scanPass());
    ASSERT_TRUE(station.scanPass());
    station.pressStart();
    ASSERT_TRUE(station.scanPass());
    const bool open = ui.waitOpen(2, kQuestionLimit);
    if (!open) ui.answerAll();
    ASSERT_TRUE(open) << "the workers' message boxes were never shown";
    EXPECT_TRUE(station.anyInTest());

    EXPECT_TRUE(StopsWithin(station, ui));
    EXPECT_EQ(station.core().threads.activeCount(), 0);
    EXPECT_EQ(ui.open(), 0);
    EXPECT_EQ(ui.asked(), 2);  // each worker's second message box returned without being shown
    EXPECT_EQ(ui.askedAfterStop(), 0);
    for (int p : {0, 1}) {
        EXPECT_EQ(station.result(p).outcome, PortOutcome::Stopped) << p;
        EXPECT_EQ(station.core().slots[size_t(p)].deviceHandle, kInvalidHandle) << p;
    }
    EXPECT_EQ(station.yield().count, 0);
    EXPECT_EQ(rig.backend.openHandleCount(), 0u);
}

}  // namespace
}  // namespace nalor::test
