/*
 * Keeps written sectors in a hash map keyed by LBA; read gives zeros for sectors never stored, and
 * write refuses only new sectors once kMaxSectors are kept.
 */
#include "sim/SimSectorStore.h"

#include <cstring>

namespace nalor::sim {

void SimSectorStore::read(uint64_t lba, uint8_t* out) const {
    auto it = sectors_.find(lba);
    if (it == sectors_.end()) {
        std::memset(out, 0, kSectorSize);
    } else {
        std::memcpy(out, it->second.data(), kSectorSize);
    }
}

// Overwriting a stored sector succeeds even when the store is full; only a new LBA counts against
// kMaxSectors.
bool SimSectorStore::write(uint64_t lba, const uint8_t* data) {
    auto it = sectors_.find(lba);
    if (it == sectors_.end()) {
        if (sectors_.size() >= kMaxSectors) return false;
        it = sectors_.try_emplace(lba).first;
    }
    std::memcpy(it->second.data(), data, kSectorSize);
    return true;
}

}  // namespace nalor::sim
