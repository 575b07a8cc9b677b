/*
 * Serves simulated drives through the ScsiBackend interface. plug and unplug keep a path-to-drive
 * map under the exclusive lock, and open fills the first free slot of a handle table, where the
 * handle is the slot index plus kFirstHandle. Each plug gets a fresh id, and a handle remembers
 * the id of the plug it was opened on, so replacing or unplugging a path marks only that plug's
 * handles gone. lookup copies the drive's shared_ptr under the shared lock and releases the lock
 * on return, so the drive runs outside the lock and stays alive for a transfer in flight even if
 * it is unplugged meanwhile. Each transfer and ready check is then padded to the configured
 * latency.
 */
#include "sim/SimScsiBackend.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace nalor::sim {

// The caller holds mutex_ exclusively. Only live slots (non-null drive) are marked; a freed slot
// is Handle{} with plugId 0, an id no plug gets because ids start at 1.
void SimScsiBackend::markGone(uint64_t plugId) {
    for (Handle& h : handles_) {
        if (h.drive && h.plugId == plugId) h.gone = true;
    }
}

// A null drive is ignored. Plugging the same drive again under its path keeps the plug, its id and
// its open handles. A different drive first kills the old plug's handles, then gets a new id.
void SimScsiBackend::plug(const std::string& path, std::shared_ptr<SimDrive> drive) {
    if (!drive) return;
    std::unique_lock lock(mutex_);
    auto it = plugged_.find(path);
    if (it != plugged_.end()) {
        if (it->second.drive == drive) return;
        markGone(it->second.id);
    }
    plugged_[path] = Plugged{std::move(drive), nextPlugId_++};
}

void SimScsiBackend::unplug(const std::string& path) {
    std::unique_lock lock(mutex_);
    auto it = plugged_.find(path);
    if (it == plugged_.end()) return;
    markGone(it->second.id);
    plugged_.erase(it);
}

std::shared_ptr<SimDrive> SimScsiBackend::drive(const std::string& path) const {
    std::shared_lock lock(mutex_);
    auto it = plugged_.find(path);
    return it == plugged_.end() ? nullptr : it->second.drive;
}

size_t SimScsiBackend::openHandleCount() const {
    std::shared_lock lock(mutex_);
    size_t n = 0;
    for (const Handle& h : handles_) n += h.drive ? 1 : 0;
    return n;
}

// openCheck runs under the exclusive lock, so one open at a time sees and consumes the drive's
// open faults, and its error is returned unchanged.
OpenResult SimScsiBackend::open(const std::string& path) {
    std::unique_lock lock(mutex_);
    auto it = plugged_.find(path);
    if (it == plugged_.end()) return {kInvalidHandle, ENOENT};
    if (int error = it->second.drive->openCheck(); error != 0) return {kInvalidHandle, error};
    size_t index = 0;
    while (index < handles_.size() && handles_[index].drive) ++index;
    if (index == handles_.size()) {
        if (handles_.size() >= kMaxHandles) return {kInvalidHandle, EMFILE};
        handles_.emplace_back();
    }
    handles_[index] = Handle{it->second.drive, it->second.id, false};
    return {DeviceHandle(kFirstHandle + index), 0};
}

int SimScsiBackend::close(DeviceHandle handle) {
    std::unique_lock lock(mutex_);
    // The first test keeps handle - kFirstHandle from wrapping for small handles. A gone handle
    // still closes with 0 and frees its slot; resetting to Handle{} drops its drive reference.
    if (handle < kFirstHandle || size_t(handle - kFirstHandle) >= handles_.size()) return EBADF;
    Handle& h = handles_[size_t(handle - kFirstHandle)];
    if (!h.drive) return EBADF;
    h = Handle{};
    return 0;
}

std::shared_ptr<SimDrive> SimScsiBackend::lookup(DeviceHandle handle, int& error) const {
    std::shared_lock lock(mutex_);
    // Order matters: EBADF for an out-of-range or free slot is checked before ENODEV for a handle
    // whose plug was replaced or removed.
    if (handle < kFirstHandle || size_t(handle - kFirstHandle) >= handles_.size() ||
        !handles_[size_t(handle - kFirstHandle)].drive) {
        error = EBADF;
        return nullptr;
    }
    const Handle& h = handles_[size_t(handle - kFirstHandle)];
    if (h.gone) {
        error = ENODEV;
        return nullptr;
    }
    error = 0;
    return h.drive;
}

// A sleep wakes up late by the timer slack plus the scheduler's delay, tens of microseconds
// on a busy machine. The link model keeps its average exact instead: the time one transfer
// overslept is taken off the next wait of the same thread (each worker thread drives one link).
void SimScsiBackend::waitLatency(const SimDrive& drive, std::chrono::steady_clock::time_point start) const {
    using namespace std::chrono;
    // The backend's latency adds to the drive's own. With both 0 there is no sleep, and the
    // carried oversleep is left as it was.
    uint32_t us = latencyUs_.load(std::memory_order_relaxed) + drive.latencyUs();
    if (us == 0) return;
    // The initializer of a thread_local runs once per thread, so the timer slack is set to 1 ns on
    // each thread's first wait only; the bool itself is never used.
    thread_local bool preciseTimers = (prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0), true);
    thread_local nanoseconds overslept{0};
    (void)preciseTimers;
    const nanoseconds wait = microseconds(us);
    // Example: wait 100 µs with 30 µs carried gives a deadline of start + 70 µs; waking 20 µs late
    // leaves a carry of 20 µs. The deadline counts from start, so time spent in execute is part of
    // the wait, and an execute that ran past the deadline is carried as oversleep too.
    const nanoseconds credit = std::min(overslept, wait);
    const auto deadline = start + (wait - credit);
    std::this_thread::sleep_until(deadline);
    // Carry at most a few transfers' worth, so a long stall is not paid back by a burst.
    overslept = std::min<nanoseconds>(overslept - credit + (steady_clock::now() - deadline), 4 * wait);
}

// The start time is taken first, so lookup and execute count toward the latency. The response is
// cleared before lookup, so a failed lookup returns an empty response with no wait at all.
int SimScsiBackend::passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) {
    const auto start = std::chrono::steady_clock::now();
    response = ScsiResponse{};
    int error = 0;
    std::shared_ptr<SimDrive> target = lookup(handle, error);
    if (!target) return error;
    error = target->execute(request, response);
    waitLatency(*target, start);
    return error;
}

// The timeout is not used; readyCheck decides the answer, with the same latency padding as a
// transfer.
int SimScsiBackend::testUnitReady(DeviceHandle handle, uint32_t /*timeoutSeconds*/) {
    const auto start = std::chrono::steady_clock::now();
    int error = 0;
    std::shared_ptr<SimDrive> target = lookup(handle, error);
    if (!target) return error;
    error = target->readyCheck();
    waitLatency(*target, start);
    return error;
}

// Maps an errno value to its text through the standard generic category.
std::string SimScsiBackend::errorText(int osError) const {
    return std::generic_category().message(osError);
}

}  // namespace nalor::sim
