/*
 * Provides a real clock and a test clock behind one interface. RealClock reads the steady clock
 * for ticks and the system clock and time zone for dates. FakeClock keeps an atomic tick that only
 * sleepMs and advance move. Its local time is a stored base plus the whole seconds elapsed since
 * its start tick.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace nalor {

int64_t Clock::epochMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

uint32_t RealClock::tickMs() {
    using namespace std::chrono;
    // Truncating to 32 bits gives the wrap the interface promises.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::tm RealClock::localTime() {
    std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

FakeClock::FakeClock(uint32_t startTick) : tick_(startTick), startTick_(startTick) {
    base_.tm_year = 2026 - 1900;
    base_.tm_mon = 0;
    base_.tm_mday = 2;
    base_.tm_hour = 8;
    base_.tm_isdst = 0;
}

void FakeClock::sleepMs(uint32_t ms) {
    sleeps_.fetch_add(1);
    slept_.fetch_add(ms);
    tick_.fetch_add(ms);
}

void FakeClock::advance(uint32_t ms) { tick_.fetch_add(ms); }

void FakeClock::setLocalTime(const std::tm& at) {
    std::lock_guard lock(timeMutex_);
    base_ = at;
}

std::tm FakeClock::localTime() {
    std::tm t;
    {
        std::lock_guard lock(timeMutex_);
        t = base_;
    }
    // Unsigned subtraction keeps the elapsed time right across a wrap of tick_. For example, start
    // 1000 and tick 3500 add 2 seconds, and the 500 ms remainder is dropped.
    t.tm_sec += int((tick_.load() - startTick_) / 1000);
    t.tm_isdst = 0;
    timegm(&t);  // normalises the fields without touching the process time zone
    return t;
}

}  // namespace nalor
