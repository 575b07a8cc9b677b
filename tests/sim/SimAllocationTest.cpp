// The simulator's per-transfer cost must stay small: in the steady state a transfer allocates
// nothing. Counts global allocations while a loop of transfers runs.
#include <atomic>
#include <cstdlib>
#include <new>

#include "SimHost.h"

// The replacement operators below pair malloc with free; GCC cannot see that at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace nalor::sim::test {
namespace {

struct Counting {
    Counting() { gAllocations = 0; gCounting = true; }
    ~Counting() { gCounting = false; }
    uint64_t count() const { return gAllocations.load(); }
};

TEST(SimAllocation, SteadyStateTransfersAllocateNothing) {
    SimHost a(SimProfileRomA(), "/dev/sga");
    SimHost b(SimProfileRomB(), "/dev/sgb");
    const uint32_t mailboxA = 0xFFF600CC;
    const uint32_t mailboxB = 0xFFF600E0;
    Sector data{};
    data.fill(0x5C);
    auto round = [&] {
        a.unlock();
        EXPECT_EQ(a.writeMemory(0x80000000, data, 1), 0);
        EXPECT_EQ(a.writeMemory(mailboxA, WordSector(0x0E), 0), 0);
        a.vcmd(0);
        EXPECT_EQ(a.readWord(mailboxA + 12), 0u);
        EXPECT_EQ(a.version(0), 0x161E0D3Cu);
        EXPECT_EQ(a.writeSector(77, data), 0);
        EXPECT_EQ(b.writeMemoryB(0x80000000, data, 1), 0);
        EXPECT_EQ(b.writeMemoryB(mailboxB, WordSector(0x0E), 0), 0);
        EXPECT_EQ(b.readWordB(0x80000000), 0x5C5C5C5Cu);
        uint8_t four[4] = {1, 2, 3, 4};
        EXPECT_EQ(b.write(100, four, 4), 0);  // padded through the scratch buffer
    };
    round();  // first touches allocate pages, sectors and the scratch buffer
    uint64_t allocations = 0;
    {
        Counting counting;
        for (int i = 0; i < 50; ++i) round();
        allocations = counting.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(a.drive().counters().transfers + b.drive().counters().transfers, 50u * 20u);
}

}  // namespace
}  // namespace nalor::sim::test
