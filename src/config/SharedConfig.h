#pragma once
// The station's one production configuration, shared by the window, the scan thread and every
// port worker. All access goes through the lock; a run works on its own snapshot.
#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "config/ProductionConfig.h"

namespace nalor {

class SharedConfig {
public:
    SharedConfig() = default;
    explicit SharedConfig(const ProductionConfig& initial) : config_(initial) {}
    SharedConfig(const SharedConfig&) = delete;
    SharedConfig& operator=(const SharedConfig&) = delete;

    // A copy of the whole record as it is now.
    ProductionConfig snapshot() const;
    // Replaces the whole record (a newly loaded configuration file).
    void replace(const ProductionConfig& config);

    // Runs change(record) under the lock and returns what it returns. change must not call back
    // into this object.
    template <typename Change>
    auto update(Change&& change) -> std::invoke_result_t<Change, ProductionConfig&> {
        std::lock_guard lock(mutex_);
        return change(config_);
    }

    // Port index 0..15. The text is cut to 20 characters; false for a port out of range.
    bool setPortSerial(int port, std::string_view text);
    // Why the port's last serial take failed (TakeSerialForPort), empty after one that
    // succeeded: for the port's result, the run log and the operator. Not part of the record.
    void setSerialTakeFailure(int port, std::string reason);
    std::string serialTakeFailure(int port) const;
    // Empty for a port out of range.
    std::string portSerial(int port) const;
    std::string baseSerial() const;

private:
    mutable std::mutex mutex_;
    ProductionConfig config_{};
    std::array<std::string, std::extent_v<decltype(ProductionConfig::portSerial)>> takeFailures_;
};

// Bounded copy into a serial field: at most 20 characters, the rest of the field zeroed.
void SetSerialField(char (&field)[kSerialSize], std::string_view text);
// The text of a serial field, never reading past its 21 bytes.
std::string SerialFieldText(const char (&field)[kSerialSize]);

}  // namespace nalor
