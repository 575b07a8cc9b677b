#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "FakeScsi.h"
#include "transport/FirmwareMemory.h"
#include "transport/MemoryCommands.h"

// The replacement operators below pair malloc with free; GCC cannot see that at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations made while counting is on, so the transfer path can be shown to make none.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace nalor {
namespace {

// Answers every transfer at once and records nothing, like a fast drive.
class SilentDrive final : public ScsiBackend {
public:
    OpenResult open(const std::string&) override { return {3, 0}; }
    int close(DeviceHandle) override { return 0; }
    int passThrough(DeviceHandle, const ScsiRequest&, ScsiResponse& response) override {
        response.scsiStatus = 0;
        return 0;
    }
    int testUnitReady(DeviceHandle, uint32_t) override { return 0; }
    std::string errorText(int) const override { return {}; }
};

TEST(HotPath, MemoryOperationsAllocateNothingWithTraceOff) {
    SilentDrive drive;
    NullTrace trace;
    FakeClock clock;
    ControllerState controller;
    controller.selectMailbox(kRomA);
    Transport transport{drive, trace, clock, controller};
    PortSlot slot = MakeInitialSlot(0);
    slot.deviceHandle = 3;
    SectorBuffer block{};
    uint32_t value = 0;

    gAllocations = 0;
    gCounting = true;
    int32_t failureCode = 0;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(WriteFwDword(transport, slot, 0xFFF600CC, uint32_t(i)), 0);
        EXPECT_EQ(WriteFwBlock(transport, slot, 0x80000000, block, failureCode), 0);
        EXPECT_EQ(ReadFwDword(transport, slot, 0xFFF600CC, value), 0);
        EXPECT_EQ(ReadFwBlock(transport, slot, 0x80000000, block), 0);
        EXPECT_EQ(FirmwareResult(transport, slot, value), 0);
        EXPECT_EQ(ReadFirmwareVersion(transport, slot, 0, value), 0);
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
}  // namespace nalor
