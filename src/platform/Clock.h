#pragma once
// Tick count, sleeping and local time, injectable so that tests never wait real seconds.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace nalor {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps like a 32-bit tick counter.
    virtual uint32_t tickMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    virtual std::tm localTime() = 0;
    // Wall-clock time in milliseconds since the Unix epoch, for records that name when.
    virtual int64_t epochMs();
};

class RealClock final : public Clock {
public:
    uint32_t tickMs() override;
    void sleepMs(uint32_t ms) override;
    std::tm localTime() override;
};

// Time moves only when someone sleeps or calls advance(). Every sleep advances the shared
// time by its own length, so a loop of ten 1000 ms sleeps returns at once with 10 s elapsed.
class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t startTick = 1000);
    uint32_t tickMs() override { return tick_.load(); }
    void sleepMs(uint32_t ms) override;
    std::tm localTime() override;

    void advance(uint32_t ms);
    // Local time at tick 0 of this clock; localTime() adds the elapsed ticks.
    void setLocalTime(const std::tm& at);
    uint64_t totalSlept() const { return slept_.load(); }
    uint32_t sleepCount() const { return sleeps_.load(); }

private:
    std::atomic<uint32_t> tick_;
    std::atomic<uint64_t> slept_{0};
    std::atomic<uint32_t> sleeps_{0};
    uint32_t startTick_;
    mutable std::mutex timeMutex_;
    std::tm base_{};
};

}  // namespace nalor
