/*
 * Emulates a sparse 32-bit byte space of 4096-byte pages kept in a hash map. A page is created
 * zero-filled on its first write. Reads and writes split each transfer at page boundaries.
 * findPage and pageFor share a one-entry cache of the last page touched, so a run of accesses to
 * one page skips the map lookup.
 */
#include "sim/SimMemory.h"

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"

namespace nalor::sim {

const SimMemory::Page* SimMemory::findPage(uint32_t pageNumber) const {
    if (lastPage_ && lastNumber_ == pageNumber) return lastPage_;
    auto it = pages_.find(pageNumber);
    if (it == pages_.end()) return nullptr;
    lastNumber_ = pageNumber;
    lastPage_ = it->second.get();
    return lastPage_;
}

// Unlike findPage, this creates a missing page, but it returns null once maxPages_ pages exist,
// and write passes that on as failure.
SimMemory::Page* SimMemory::pageFor(uint32_t pageNumber) {
    if (lastPage_ && lastNumber_ == pageNumber) return lastPage_;
    auto it = pages_.find(pageNumber);
    if (it == pages_.end()) {
        if (pages_.size() >= maxPages_) return nullptr;
        auto page = std::make_unique<Page>();
        page->fill(0);
        it = pages_.emplace(pageNumber, std::move(page)).first;
    }
    lastNumber_ = pageNumber;
    lastPage_ = it->second.get();
    return lastPage_;
}

// A 6-byte transfer at 0x0FFE becomes 2 bytes from page 0 at offset 4094 and 4 bytes from page 1
// at offset 0. Pages never written read as zeros and are not created.
void SimMemory::read(uint32_t address, uint8_t* out, size_t length) const {
    while (length > 0) {
        uint32_t offset = address % kPageSize;
        size_t chunk = std::min<size_t>(length, kPageSize - offset);
        if (const Page* page = findPage(address / kPageSize)) {
            std::memcpy(out, page->data() + offset, chunk);
        } else {
            std::memset(out, 0, chunk);
        }
        out += chunk;
        length -= chunk;
        address += uint32_t(chunk);  // wraps at 2^32
    }
}

bool SimMemory::write(uint32_t address, const uint8_t* data, size_t length) {
    while (length > 0) {
        uint32_t offset = address % kPageSize;
        size_t chunk = std::min<size_t>(length, kPageSize - offset);
        Page* page = pageFor(address / kPageSize);
        if (!page) return false;
        std::memcpy(page->data() + offset, data, chunk);
        data += chunk;
        length -= chunk;
        address += uint32_t(chunk);
    }
    return true;
}

uint32_t SimMemory::read32(uint32_t address) const {
    uint8_t b[4];
    read(address, b, sizeof b);
    return GetLe32(b);
}

bool SimMemory::write32(uint32_t address, uint32_t value) {
    uint8_t b[4];
    PutLe32(b, value);
    return write(address, b, sizeof b);
}

// Nulling lastPage_ is required, since the cached pointer would otherwise point into a freed page.
void SimMemory::clear() {
    pages_.clear();
    lastPage_ = nullptr;
}

}  // namespace nalor::sim
