#pragma once
// The drive's ordinary sectors, sparse: a sector never written reads as zeros. At most
// kMaxSectors distinct sectors are kept. Not thread-safe; the owning drive locks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace nalor::sim {

inline constexpr uint32_t kSectorSize = 512;

class SimSectorStore {
public:
    void read(uint64_t lba, uint8_t* out) const;  // one sector
    static constexpr size_t kMaxSectors = size_t(1) << 21;  // 1 GiB

    // False when the sector would exceed kMaxSectors.
    bool write(uint64_t lba, const uint8_t* data);
    size_t sectorCount() const { return sectors_.size(); }

private:
    std::unordered_map<uint64_t, std::array<uint8_t, kSectorSize>> sectors_;
};

}  // namespace nalor::sim
