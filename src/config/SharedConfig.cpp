/*
 * Implements SharedConfig's accessors, each copying into or out of the record or the failure list
 * while holding the mutex, and the bounded serial-field helpers. Port accessors check the index
 * against the fixed 16-entry arrays before locking. That check reads only a compile-time extent,
 * not the shared data.
 */
#include "config/SharedConfig.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace nalor {

void SetSerialField(char (&field)[kSerialSize], std::string_view text) {
    // Example: a 25-character text copies 20 characters. The memset then clears bytes 20 to 20 of
    // the field, so the field always ends in NUL.
    const size_t n = std::min(text.size(), kSerialSize - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, kSerialSize - n);
}

std::string SerialFieldText(const char (&field)[kSerialSize]) {
    // A field filled by SetSerialField gives at most 20 characters. A field with no NUL gives all
    // 21.
    return std::string(field, strnlen(field, kSerialSize));
}

ProductionConfig SharedConfig::snapshot() const {
    // Copying under the lock keeps a concurrent replace or update from tearing the snapshot.
    std::lock_guard lock(mutex_);
    return config_;
}

void SharedConfig::replace(const ProductionConfig& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

bool SharedConfig::setPortSerial(int port, std::string_view text) {
    if (port < 0 || port >= int(std::size(config_.portSerial))) return false;
    std::lock_guard lock(mutex_);
    SetSerialField(config_.portSerial[port], text);
    return true;
}

std::string SharedConfig::portSerial(int port) const {
    if (port < 0 || port >= int(std::size(config_.portSerial))) return {};
    std::lock_guard lock(mutex_);
    return SerialFieldText(config_.portSerial[port]);
}

void SharedConfig::setSerialTakeFailure(int port, std::string reason) {
    if (port < 0 || port >= int(takeFailures_.size())) return;
    std::lock_guard lock(mutex_);
    takeFailures_[size_t(port)] = std::move(reason);
}

std::string SharedConfig::serialTakeFailure(int port) const {
    if (port < 0 || port >= int(takeFailures_.size())) return {};
    std::lock_guard lock(mutex_);
    return takeFailures_[size_t(port)];
}

std::string SharedConfig::baseSerial() const {
    std::lock_guard lock(mutex_);
    return SerialFieldText(config_.serial);
}

}  // namespace nalor
