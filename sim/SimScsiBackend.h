#pragma once
// A ScsiBackend whose devices are simulated drives, plugged in and pulled out by device path.
// Handles are small integers. After unplug, opens of the path fail with ENOENT and I/O on
// handles opened before fails with ENODEV (as a real node that went away); a drive plugged
// again under the same path needs a new open. Thread-safe: plug and unplug may run while
// workers transfer, and transfers to different drives run in parallel.
#include <atomic>
#include <chrono>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ScsiBackend.h"
#include "sim/SimDrive.h"

namespace nalor::sim {

class SimScsiBackend final : public ScsiBackend {
public:
    static constexpr DeviceHandle kFirstHandle = 3;
    static constexpr size_t kMaxHandles = 1024;

    // Replaces a drive already plugged under that path (its open handles go dead).
    void plug(const std::string& path, std::shared_ptr<SimDrive> drive);
    void unplug(const std::string& path);
    std::shared_ptr<SimDrive> drive(const std::string& path) const;
    // Every transfer and ready check takes at least this long, on top of a drive's own latency.
    void setLatencyUs(uint32_t microseconds) { latencyUs_.store(microseconds, std::memory_order_relaxed); }
    size_t openHandleCount() const;

    OpenResult open(const std::string& path) override;
    int close(DeviceHandle handle) override;
    int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) override;
    int testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) override;
    std::string errorText(int osError) const override;

private:
    struct Plugged {
        std::shared_ptr<SimDrive> drive;
        uint64_t id = 0;  // one per plug, so a handle dies with its own insertion only
    };
    struct Handle {
        std::shared_ptr<SimDrive> drive;  // null: free slot
        uint64_t plugId = 0;
        bool gone = false;
    };
    // The drive behind a handle, or an OS error.
    std::shared_ptr<SimDrive> lookup(DeviceHandle handle, int& error) const;
    void markGone(uint64_t plugId);
    void waitLatency(const SimDrive& drive, std::chrono::steady_clock::time_point start) const;

    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, Plugged> plugged_;
    uint64_t nextPlugId_ = 1;
    std::vector<Handle> handles_;
    std::atomic<uint32_t> latencyUs_{0};
};

}  // namespace nalor::sim
