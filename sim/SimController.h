#pragma once
// The QZ7150 controller as the host sees it through READ(10)/WRITE(10): plain sectors, vendor
// command sectors at block 0x1B48 with their data phase, ROM A's VCMD unlock and lock, ROM B's
// knock sequence and session key, controller memory and the firmware mailbox.
// Not thread-safe; the owning drive locks.
#include <cstdint>
#include <memory>

#include "sim/SimCommandSector.h"
#include "sim/SimCounters.h"
#include "sim/SimFirmware.h"
#include "sim/SimMemory.h"
#include "sim/SimProfile.h"
#include "sim/SimRandom.h"
#include "sim/SimSectorStore.h"
#include "sim/SimStatus.h"

namespace nalor::sim {

class SimController {
public:
    SimController(const SimProfile& profile, SimCounters& counters);

    // Whole sectors; the caller has checked the range and that count > 0.
    SimStatus read(uint64_t lba, uint32_t count, uint8_t* out);
    SimStatus write(uint64_t lba, uint32_t count, const uint8_t* data);
    // A transfer at this block was lost on the way: a waiting data phase is dropped with it.
    void transferLost(uint64_t lba);

    void powerCycle();
    void setFirmware(std::unique_ptr<SimFirmware> firmware);

    SimMemory& memory() { return memory_; }
    const SimMemory& memory() const { return memory_; }
    SimSectorStore& sectors() { return sectors_; }
    const SimSectorStore& sectors() const { return sectors_; }
    SimFirmware& firmware() { return *firmware_; }
    SimFirmwareContext firmwareContext();
    uint16_t sessionKey() const { return key_; }
    bool unlocked() const { return unlockStage_ == kUnlocked; }

private:
    enum class Phase : uint8_t {
        None,
        MemoryWrite, MemoryRead,      // 0xE0/0xE1, 0xEC/0xED
        VersionRead,                  // 0xEB
        FirmwareWrite, FirmwareRead,  // left to the firmware
        Discard,                      // a refused write: the data is dropped
        Garbage, Fail,                // ROM B's answers to a plain version read
    };
    enum class Sector : uint8_t { Plain, Command, Unscrambled, WrongKey };
    static constexpr int kUnlocked = 3;

    Sector classify(const uint8_t* sector, SimCommand& command);
    SimStatus takeCommand(const SimCommand& command);
    SimStatus takePlainVersionRead(const SimCommand& command);
    void vcmd(uint32_t code);
    void knock(uint64_t lba, uint32_t count, uint8_t* out, bool& answered);

    SimStatus dataWrite(Phase phase, uint32_t count, const uint8_t* data);
    SimStatus dataRead(Phase phase, uint32_t count, uint8_t* out);
    SimStatus memoryWrite(uint32_t address, const uint8_t* data, uint32_t length);
    void memoryRead(uint32_t address, uint8_t* out, uint32_t length);
    bool coversMailboxWord(uint32_t address, uint32_t length) const;

    const SimProfile& profile_;
    SimCounters& counters_;
    SimMemory memory_;
    SimSectorStore sectors_;
    SimRandom keyRandom_;
    SimRandom garbageRandom_;
    SimRandom firmwareRandom_;
    std::unique_ptr<SimFirmware> firmware_;
    uint32_t ramCodeVersion_;  // mode 2; the firmware may change it

    Phase pending_ = Phase::None;
    SimCommand pendingCommand_{};
    int unlockStage_ = 0;      // ROM A: unlock codes seen in order; 3 = unlocked
    int knockStage_ = 0;       // ROM B: knock reads seen in order
    uint16_t key_ = 0;         // ROM B: current session key, 0 = none
    uint16_t lastKey_ = 0;
    uint32_t busyReadsLeft_ = 0;
    uint32_t busyWord_ = 0;
};

}  // namespace nalor::sim
