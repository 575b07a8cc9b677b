// The record of which ports have a thread, and the waits on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "station/PortThreads.h"

namespace nalor {
namespace {

using namespace std::chrono_literals;

TEST(PortThreads, APortIsActiveFromStartUntilItsBodyHasReturned) {
    PortThreads threads;
    std::atomic<bool> release{false};
    std::atomic<bool> activeInBody{false};
    ASSERT_TRUE(threads.start(3, [&] {
        activeInBody = threads.active(3);
        while (!release) std::this_thread::sleep_for(1ms);
    }));
    EXPECT_TRUE(threads.active(3));
    EXPECT_EQ(threads.activeCount(), 1);
    EXPECT_FALSE(threads.start(3, [] {}));  // one thread per port
    EXPECT_FALSE(threads.start(-1, [] {}));
    EXPECT_FALSE(threads.start(kPortCount, [] {}));
    EXPECT_FALSE(threads.waitIdle(20ms));

    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release = true;
    });
    // The longest timeout there is waits for the body instead of passing at once.
    EXPECT_TRUE(threads.waitIdle(std::chrono::milliseconds::max()));
    releaser.join();
    EXPECT_TRUE(activeInBody);
    EXPECT_FALSE(threads.active(3));

    // The port's ended thread makes way for the next one.
    std::atomic<int> runs{0};
    ASSERT_TRUE(threads.start(3, [&] { ++runs; }));
    threads.joinAll();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(threads.activeCount(), 0);
}

}  // namespace
}  // namespace nalor
