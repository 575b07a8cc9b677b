#pragma once
// How a stopping station brings its threads to an end without killing them: once the gate is
// closed, every new drive access fails at once with ECANCELED and sleeps return at once, so a
// run that is between its abort checkpoints fails quickly instead of finishing its steps.
// Closing handles still goes through, so the station can release them after the joins.
#include <atomic>
#include <string>

#include "platform/Clock.h"
#include "platform/ScsiBackend.h"

namespace nalor {

class StopGate {
public:
    void close() { closed_.store(true, std::memory_order_release); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> closed_{false};
};

class GatedScsiBackend final : public ScsiBackend {
public:
    GatedScsiBackend(ScsiBackend& inner, const StopGate& gate) : inner_(inner), gate_(gate) {}

    OpenResult open(const std::string& path) override;
    int close(DeviceHandle handle) override { return inner_.close(handle); }
    int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) override;
    int testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) override;
    std::string errorText(int osError) const override { return inner_.errorText(osError); }

private:
    ScsiBackend& inner_;
    const StopGate& gate_;
};

class GatedClock final : public Clock {
public:
    GatedClock(Clock& inner, const StopGate& gate) : inner_(inner), gate_(gate) {}

    uint32_t tickMs() override { return inner_.tickMs(); }
    void sleepMs(uint32_t ms) override {
        if (!gate_.closed()) inner_.sleepMs(ms);
    }
    std::tm localTime() override { return inner_.localTime(); }

private:
    Clock& inner_;
    const StopGate& gate_;
};

}  // namespace nalor
