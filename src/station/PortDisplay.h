#pragma once
// Thread-safe models of what a port box shows. Workers write; any front end takes snapshots.
#include <cstdint>
#include <mutex>
#include <string>

namespace nalor {

class ProgressModel {
public:
    struct Snapshot {
        int percent = 0;
        std::string text;
        uint64_t version = 0;  // grows with every change, so a view can skip unchanged models
    };
    void set(int percent, std::string text);
    Snapshot snapshot() const;

private:
    mutable std::mutex mutex_;
    Snapshot state_;
};

class StatusTextModel {
public:
    void set(std::string text);
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace nalor
