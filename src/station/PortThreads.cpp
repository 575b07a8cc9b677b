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
        previous = std::move(supervisors_[size_t(port)]);
    }
    // The previous supervisor has left its body and only returns; it takes no lock any more.
    if (previous.joinable()) previous.join();

    std::thread supervisor;
    try {
        supervisor = std::thread([this, port, body = std::move(body)] {
            body();
            finished(port);
        });
    } catch (const std::system_error&) {
        finished(port);
        return false;
    }
    std::lock_guard lock(mutex_);
    supervisors_[size_t(port)] = std::move(supervisor);
    return true;
}

void PortThreads::finished(int port) {
    std::lock_guard lock(mutex_);
    active_[size_t(port)] = false;
    idle_.notify_all();
}

bool PortThreads::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] {
        for (bool a : active_) {
            if (a) return false;
        }
        return true;
    });
}

void PortThreads::joinAll() {
    std::array<std::thread, kPortCount> threads;
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] {
            for (bool a : active_) {
                if (a) return false;
            }
            return true;
        });
        for (size_t i = 0; i < threads.size(); ++i) threads[i] = std::move(supervisors_[i]);
    }
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
}

}  // namespace nalor
