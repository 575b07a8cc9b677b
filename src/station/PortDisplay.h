#pragma once
// Thread-safe models of what a port box shows. Workers write; any front end takes snapshots.
#include <cstdint>
#include <mutex>
#include <string>

#include "llf/PortSlot.h"
#include "transport/DriveLink.h"

namespace nalor {

class ProgressModel final : public ProgressSink {
public:
    struct Snapshot {
        int percent = 0;
        std::string text;
        uint64_t version = 0;  // grows with every change, so a view can skip unchanged models
    };
    void set(int percent, std::string text) override;
    Snapshot snapshot() const;

private:
    mutable std::mutex mutex_;
    Snapshot state_;
};

class StatusTextModel final : public StatusSink {
public:
    void set(std::string text) override;
    std::string text() const override;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace nalor
