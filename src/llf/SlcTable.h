#pragma once
// The station-wide SLC table and erase-endurance value. The first drive whose parameter block
// carries an SLC table sets the table that later drives without one receive; the table lives as
// long as the station runs. Every worker reaches it, so it is kept under a lock.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace nalor {

inline constexpr size_t kSlcTableSize = 64;

class SlcTable {
public:
    using Bytes = std::array<uint8_t, kSlcTableSize>;

    SlcTable();  // 0, 1, 2, ..., 63
    SlcTable(const SlcTable&) = delete;
    SlcTable& operator=(const SlcTable&) = delete;

    Bytes snapshot() const;
    // T[i]; 0 for an index outside the table.
    uint8_t at(size_t index) const;

    // One step for a drive's block: when the drive's table starts with a non-zero 32-bit word and
    // mayAdopt is set, the drive's table becomes the station's; otherwise the station's table is
    // copied into the drive's. True when the drive's table was adopted.
    bool exchange(std::span<uint8_t, kSlcTableSize> driveTable, bool mayAdopt);

    // The flash type number the reports show.
    uint16_t eraseEndurance() const { return eraseEndurance_.load(std::memory_order_relaxed); }
    void setEraseEndurance(uint16_t value) { eraseEndurance_.store(value, std::memory_order_relaxed); }

private:
    mutable std::mutex mutex_;
    Bytes table_{};
    std::atomic<uint16_t> eraseEndurance_{0};
};

}  // namespace nalor
