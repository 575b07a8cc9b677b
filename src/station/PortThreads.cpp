#include "station/PortThreads.h"

#include <system_error>
#include <utility>

namespace nalor {

PortThreads::~PortThreads() { joinAll(); }

bool PortThreads::active(int port) const {
    if (port < 0 || port >= kPortCount) return false;
    std::lock_guard lock(mutex_);
    return active_[size_t(port)];
}

int PortThreads::activeCount() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (bool a : active_) n += a ? 1 : 0;
    return n;
}

bool PortThreads::start(int port, std::function<void()> body) {
    if (port < 0 || port >= kPortCount) return false;
    std::thread previous;
    {
        std::lock_guard lock(mutex_);
        if (active_[size_t(port)]) return false;
        active_[size_t(port)] = true;
        previous = std::move(threads_[size_t(port)]);
    }
    // The port's previous thread has left its body and only returns; it takes no lock any more.
    if (previous.joinable()) previous.join();

    std::thread thread;
    try {
        thread = std::thread([this, port, body = std::move(body)] {
            body();
            finished(port);
        });
    } catch (const std::system_error&) {
        finished(port);
        return false;
    }
    std::lock_guard lock(mutex_);
    threads_[size_t(port)] = std::move(thread);
    return true;
}

bool PortThreads::noneActive() const {
    for (bool a : active_) {
        if (a) return false;
    }
    return true;
}

void PortThreads::finished(int port) {
    std::lock_guard lock(mutex_);
    active_[size_t(port)] = false;
    idle_.notify_all();
}

bool PortThreads::waitIdle(std::chrono::milliseconds timeout) {
    // Half of what the steady clock counts in nanoseconds, over a century: a longer timeout
    // (milliseconds::max() among them) is no limit, as it cannot be added to the clock's time.
    constexpr auto kNoLimit =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max() / 2);
    const auto idle = [this] { return noneActive(); };
    std::unique_lock lock(mutex_);
    if (timeout >= kNoLimit) {
        idle_.wait(lock, idle);
        return true;
    }
    return idle_.wait_for(lock, timeout, idle);
}

void PortThreads::joinAll() {
    std::array<std::thread, kPortCount> threads;
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return noneActive(); });
        for (size_t i = 0; i < threads.size(); ++i) threads[i] = std::move(threads_[i]);
    }
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
}

}  // namespace nalor
