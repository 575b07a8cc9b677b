#pragma once
// The controller's 32-bit address space (SRAM windows, mailbox, registers, DRAM), sparse:
// only 4 KiB pages that were written cost memory, everything else reads as zero. Accesses may
// start anywhere and wrap from 0xFFFFFFFF to 0. It keeps at most a set number of pages, so a
// host that sweeps the whole space gets an error instead of exhausting the machine.
// Not thread-safe; the owning drive locks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace nalor::sim {

class SimMemory {
public:
    static constexpr uint32_t kPageSize = 4096;

    explicit SimMemory(size_t maxPages = 65536) : maxPages_(maxPages) {}

    void read(uint32_t address, uint8_t* out, size_t length) const;
    // False when a new page would exceed the limit; the bytes before it are written.
    bool write(uint32_t address, const uint8_t* data, size_t length);
    uint32_t read32(uint32_t address) const;  // little-endian
    bool write32(uint32_t address, uint32_t value);

    size_t pageCount() const { return pages_.size(); }
    void clear();

private:
    using Page = std::array<uint8_t, kPageSize>;
    const Page* findPage(uint32_t pageNumber) const;
    Page* pageFor(uint32_t pageNumber);

    size_t maxPages_;
    std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
    // The page touched last: sequential block transfers mostly stay on it.
    mutable uint32_t lastNumber_ = 0;
    mutable Page* lastPage_ = nullptr;
};

}  // namespace nalor::sim
