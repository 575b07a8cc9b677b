#pragma once
// A run's progress on its way to the port box: passes every update on and tells when the stage
// it names (StageName) changes. Lives on the port worker's thread for the length of one run.
#include <functional>
#include <string>
#include <utility>

#include "station/StageNames.h"
#include "transport/DriveLink.h"

namespace nalor {

class StageTracker final : public ProgressSink {
public:
    StageTracker(ProgressSink& inner, std::function<void(const char* stage)> onStage)
        : inner_(inner), onStage_(std::move(onStage)) {}

    void set(int percent, std::string text) override {
        inner_.set(percent, std::move(text));
        const char* stage = StageName(percent, true);
        if (stage == last_) return;
        last_ = stage;
        if (onStage_) onStage_(stage);
    }

private:
    ProgressSink& inner_;
    std::function<void(const char*)> onStage_;
    const char* last_ = nullptr;
};

}  // namespace nalor
