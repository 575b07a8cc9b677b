#pragma once
// What every transport operation needs besides the port's slot: the SCSI backend, the trace,
// the clock and the station-wide controller state.
#include <atomic>
#include <cstdint>

#include "platform/Clock.h"
#include "platform/ScsiBackend.h"
#include "platform/Trace.h"

namespace nalor {

inline constexpr uint32_t kRomA = 0x161E0D3C;
inline constexpr uint32_t kRomB = 0x251910E6;  // the ROM-5 controller
inline constexpr uint32_t kRomC = 0x231E1045;  // known to the mailbox selection and code file check only
inline constexpr uint32_t kRomUnidentified = 0xFFFF;

inline constexpr uint32_t kMailboxBase = 0xFFF60000;

struct Mailbox {
    uint32_t index = 0;
    uint32_t secondTimeOffset = 0;
    // gulLLFtrans[i]
    uint32_t word(int i) const { return kMailboxBase + 4 * index + 4 * uint32_t(i); }
    uint32_t secondTimeAddress() const { return kMailboxBase + secondTimeOffset; }
};

// Station-wide values that the first identification writes and every port then reads.
class ControllerState {
public:
    uint32_t identifiedRom() const { return identifiedRom_.load(std::memory_order_acquire); }
    // Sets the identified ROM when none is set yet; returns true when this call set it.
    bool setIdentifiedRomOnce(uint32_t rom) {
        uint32_t expected = kRomUnidentified;
        return identifiedRom_.compare_exchange_strong(expected, rom, std::memory_order_acq_rel);
    }
    bool isRomB() const { return identifiedRom() == kRomB; }

    // SelectMailbox: the mailbox addresses that go with a ROM version word.
    void selectMailbox(uint32_t romVersion);
    Mailbox mailbox() const {
        uint64_t packed = mailbox_.load(std::memory_order_acquire);
        return {uint32_t(packed >> 32), uint32_t(packed)};
    }

private:
    std::atomic<uint32_t> identifiedRom_{kRomUnidentified};
    std::atomic<uint64_t> mailbox_{0};
};

struct Transport {
    ScsiBackend& scsi;
    TraceSink& trace;
    Clock& clock;
    ControllerState& controller;
};

}  // namespace nalor
