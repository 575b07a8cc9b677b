#pragma once
// The thread of each running port, the one its worker runs on. A port counts as having a worker
// from the moment its thread is started until the worker has returned on it, so the scan never
// touches a port whose thread is still being set up or torn down.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "llf/PortSlot.h"

namespace nalor {

class PortThreads {
public:
    PortThreads() = default;
    PortThreads(const PortThreads&) = delete;
    PortThreads& operator=(const PortThreads&) = delete;
    ~PortThreads();  // waits for every port's thread

    // A thread (its worker) is recorded for the port.
    bool active(int port) const;
    int activeCount() const;

    // Records the port as active and runs body on a new thread; the record is cleared when body
    // returns. False, with nothing started, when the port is out of range or already active.
    bool start(int port, std::function<void()> body);

    // Waits until no port is active; false when timeout passed first. A timeout of a century or
    // more (milliseconds::max()) waits without limit.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Waits without limit until no port is active, then joins every port's thread. No start may
    // run at the same time.
    void joinAll();

    // Numbers for the trace lines that name a worker; never 0.
    uint32_t nextWorkerId() { return nextId_.fetch_add(1) + 1; }

private:
    void finished(int port);
    bool noneActive() const;  // under mutex_

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::array<bool, kPortCount> active_{};
    std::array<std::thread, kPortCount> threads_;
    std::atomic<uint32_t> nextId_{0};
};

}  // namespace nalor
