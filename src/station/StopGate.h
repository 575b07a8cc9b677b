#pragma once
// How a stopping station brings its threads to an end without killing them: once the gate is
// closed, every new drive access fails at once with ECANCELED, sleeps return at once and the
// questions to the person end unanswered (an open one as well as a later one, which is not
// shown), so a run that is between its abort checkpoints fails quickly instead of finishing its
// steps, and neither the scan nor a worker waits for an answer. Closing handles still goes
// through, so the station can release them after the joins.
#include <optional>
#include <stop_token>
#include <string>

#include "platform/Clock.h"
#include "platform/ScsiBackend.h"
#include "platform/UiPort.h"

namespace nalor {

class StopGate {
public:
    void close() { source_.request_stop(); }
    bool closed() const { return source_.stop_requested(); }
    // Requested when the gate closes.
    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_;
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
    int64_t epochMs() override { return inner_.epochMs(); }

private:
    Clock& inner_;
    const StopGate& gate_;
};

// The front end's UiPort as the station's threads ask it: each question goes to the front end
// with the gate's token, and none once the gate is closed.
class GatedUi final : public UiPort {
public:
    GatedUi(UiPort& inner, const StopGate& gate) : inner_(inner), gate_(gate) {}

    MessageAnswer messageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons = MessageButtons::Ok) override;
    std::optional<std::string> askText(const std::string& caption, const std::string& prompt) override;

private:
    UiPort& inner_;
    const StopGate& gate_;
};

}  // namespace nalor
