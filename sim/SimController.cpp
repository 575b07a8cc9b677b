/*
 * Emulates the controller behind the block interface. At the command block, a transfer first
 * consumes the one-shot phase armed by the previous command sector; other transfers go to the
 * sector store, and on ROM B reads are also watched for the knock that issues a session key.
 * Commands act on controller memory directly or are delegated to the pluggable firmware through a
 * context built per call. A memory write touching the mailbox word runs a firmware step.
 * powerCycle resets volatile state and keeps sectors.
 */
#include "sim/SimController.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"

namespace nalor::sim {
namespace {

// ROM A must see these three VCMD codes in this order to unlock (see vcmd).
constexpr uint32_t kUnlockCodes[3] = {0x00A3C517, 0x004E92D8, 0x00B17F0C};
constexpr uint64_t kKnockBlocks[5] = {0x2B61, 0x6D3A, 0x0E97, 0x3A1D, 0x47E2};

// Opcodes that write to the drive in their data phase; ROM A takes them only while unlocked.
bool IsWritingOpcode(uint8_t op) { return (op >= 0xE0 && op <= 0xE7) || op == 0xE9; }

}  // namespace

SimController::SimController(const SimProfile& profile, SimCounters& counters)
    : profile_(profile),
      counters_(counters),
      memory_(size_t(profile.memoryMib) * (1024 * 1024 / SimMemory::kPageSize)),
      keyRandom_(profile.seed),
      garbageRandom_(profile.seed ^ 0x6A09E667F3BCC908ull),
      firmwareRandom_(profile.seed ^ 0xBB67AE8584CAA73Bull),
      firmware_(MakeSimLlfFirmware(profile)),
      ramCodeVersion_(profile.ramCodeVersion) {
    SimFirmwareContext context = firmwareContext();
    firmware_->onPowerOn(context);
}

void SimController::setFirmware(std::unique_ptr<SimFirmware> firmware) {
    // A null firmware falls back to the profile's LLF firmware. Its onPowerOn sees the current
    // memory, which is not cleared here.
    firmware_ = firmware ? std::move(firmware) : MakeSimLlfFirmware(profile_);
    SimFirmwareContext context = firmwareContext();
    firmware_->onPowerOn(context);
}

SimFirmwareContext SimController::firmwareContext() {
    return SimFirmwareContext(memory_, sectors_, profile_, firmwareRandom_, ramCodeVersion_);
}

// Sector contents and lastKey_ survive, so the first key after a power cycle still differs from
// the last one issued. The firmware gets onPowerCycle before a fresh onPowerOn.
void SimController::powerCycle() {
    memory_.clear();
    ramCodeVersion_ = profile_.ramCodeVersion;
    pending_ = Phase::None;
    unlockStage_ = 0;
    knockStage_ = 0;
    key_ = 0;
    busyReadsLeft_ = 0;
    firmware_->onPowerCycle();
    SimFirmwareContext context = firmwareContext();
    firmware_->onPowerOn(context);
}

void SimController::transferLost(uint64_t lba) {
    // Only a loss at the command block drops the waiting phase, but any loss breaks a knock
    // sequence.
    if (lba == kCommandLba) pending_ = Phase::None;
    knockStage_ = 0;
}

// ---- host writes -----------------------------------------------------------------------------

SimStatus SimController::write(uint64_t lba, uint32_t count, const uint8_t* data) {
    knockStage_ = 0;
    if (lba == kCommandLba) {
        Phase waiting = pending_;
        // The phase is consumed first, so it serves exactly one transfer. A waiting read phase is
        // dropped by this write, which is then classified afresh.
        pending_ = Phase::None;
        if (waiting == Phase::MemoryWrite || waiting == Phase::FirmwareWrite || waiting == Phase::Discard) {
            return dataWrite(waiting, count, data);
        }
        // Only single-sector writes can be commands. Longer writes here, and sectors classified
        // Plain, are stored as ordinary data below.
        if (count == 1) {
            SimCommand command;
            Sector kind = classify(data, command);
            // Checked before the key is cleared, so an injected failure leaves the session key as
            // it was.
            if (kind != Sector::Plain && profile_.faults.failOpcode.test(command.opcode)) {
                return SimStatus::Error(EIO);  // lost before the controller saw it
            }
            if (kind == Sector::Command) {
                if (profile_.kind == SimRomKind::B) key_ = 0;  // one command per key
                return takeCommand(command);
            }
            if (kind == Sector::Unscrambled || kind == Sector::WrongKey) {
                key_ = 0;
                // On ROM B, the only unscrambled command with an answer is the mode-0 version
                // read. Any other unscrambled or wrongly keyed sector is counted and acknowledged
                // with GOOD.
                if (kind == Sector::Unscrambled && command.opcode == 0xEB && command.paramA == 0) {
                    return takePlainVersionRead(command);
                }
                ++counters_.ignoredSectors;
                return SimStatus::Good();
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A failing sector ends the request with HARDWARE ERROR after the earlier sectors have
        // already been stored.
        if (!sectors_.write(lba + i, data + size_t(i) * kSectorSize)) {
            return SimStatus::Check(kSenseHardwareError, kAscSystemResourceFailure);
        }
    }
    return SimStatus::Good();
}

SimController::Sector SimController::classify(const uint8_t* sector, SimCommand& command) {
    // ROM B tries, in order, the current key, the unscrambled form and any recoverable key. The
    // last two outcomes let write clear the key.
    if (profile_.kind == SimRomKind::A) {
        return DecodeCommandSector(sector, command) ? Sector::Command : Sector::Plain;
    }
    uint8_t head[kCommandHeaderSize];
    if (key_ != 0) {
        DescrambleSector(sector, head, sizeof head, key_);
        if (DecodeCommandSector(head, command)) return Sector::Command;
    }
    if (DecodeCommandSector(sector, command)) return Sector::Unscrambled;
    if (auto key = RecoverSessionKey(sector)) {  // a stale or foreign key
        DescrambleSector(sector, head, sizeof head, *key);
        // The fields are decoded even for a wrong key, so write's fault check sees the real
        // opcode.
        DecodeCommandSector(head, command);
        return Sector::WrongKey;
    }
    return Sector::Plain;
}

SimStatus SimController::takeCommand(const SimCommand& command) {
    // Counted before the fault check, so opcodes answered with ABORTED COMMAND still appear in
    // perVendorOpcode.
    ++counters_.perVendorOpcode[command.opcode];
    if (profile_.faults.checkOpcode.test(command.opcode)) {
        return SimStatus::Check(kSenseAbortedCommand, 0x00);
    }
    // A locked ROM A answers GOOD to a writing opcode but arms Discard. Its data phase is
    // swallowed, and only refusedWrites records it.
    if (profile_.kind == SimRomKind::A && IsWritingOpcode(command.opcode) && unlockStage_ != kUnlocked) {
        ++counters_.refusedWrites;
        pendingCommand_ = command;
        pending_ = Phase::Discard;
        return SimStatus::Good();
    }
    Phase phase = Phase::None;
    switch (command.opcode) {
    case 0xEA:
        if (profile_.kind == SimRomKind::A) vcmd(command.address);
        return SimStatus::Good();
    case 0xEB: phase = Phase::VersionRead; break;
    case 0xE0: case 0xE1: phase = Phase::MemoryWrite; break;
    case 0xEC: case 0xED: phase = Phase::MemoryRead; break;
    case 0xE2: case 0xE3: case 0xE4: case 0xE5: case 0xE6: case 0xE7: case 0xE9:
        phase = Phase::FirmwareWrite;
        break;
    case 0xEF: case 0xF0: case 0xF1: phase = Phase::FirmwareRead; break;
    // Unknown opcodes leave no phase pending, since write already cleared it.
    default: return SimStatus::Check(kSenseIllegalRequest, kAscInvalidFieldInParameters);
    }
    pendingCommand_ = command;
    pending_ = phase;
    return SimStatus::Good();
}

// ROM B takes no plain command sector, but its answer to the plain version read is a property
// of the drive, because identification starts with one.
SimStatus SimController::takePlainVersionRead(const SimCommand& command) {
    pendingCommand_ = command;
    switch (profile_.plainMode0) {
    case SimPlainMode0::Answer: pending_ = Phase::VersionRead; break;
    case SimPlainMode0::Garbage: pending_ = Phase::Garbage; break;
    case SimPlainMode0::Fail: pending_ = Phase::Fail; break;
    }
    return SimStatus::Good();
}

void SimController::vcmd(uint32_t code) {
    if (code == 0) {
        unlockStage_ = 0;
        return;
    }
    if (unlockStage_ == kUnlocked) return;  // stays open until the lock
    // Example: the first code, then the second, then the first again leaves stage 1. A mismatch
    // equal to the first code restarts the sequence instead of dropping to 0.
    if (code == kUnlockCodes[unlockStage_]) {
        ++unlockStage_;
    } else {
        unlockStage_ = code == kUnlockCodes[0] ? 1 : 0;
    }
}

SimStatus SimController::dataWrite(Phase phase, uint32_t count, const uint8_t* data) {
    // Example: a 4-sector data write for a command whose count is 1 uses 512 bytes; a count of 0
    // gives length 0.
    uint32_t length = std::min<uint32_t>(count, pendingCommand_.count) * kSectorSize;
    switch (phase) {
    case Phase::MemoryWrite:
        // Write Memory Sram with parameter A = 0 stores one dword: that is how the host sets a
        // single mailbox word without clearing the words after it.
        if (pendingCommand_.opcode == 0xE1 && pendingCommand_.paramA == 0) length = std::min<uint32_t>(length, 4);
        return memoryWrite(pendingCommand_.address, data, length);
    case Phase::FirmwareWrite: {
        SimFirmwareContext context = firmwareContext();
        if (firmware_->onVendorWrite(context, pendingCommand_, data, length)) return SimStatus::Good();
        return SimStatus::Check(kSenseIllegalRequest, kAscInvalidFieldInParameters);
    }
    default:
        return SimStatus::Good();  // refused: dropped
    }
}

// ---- host reads ------------------------------------------------------------------------------

SimStatus SimController::read(uint64_t lba, uint32_t count, uint8_t* out) {
    if (lba == kCommandLba) {
        Phase waiting = pending_;
        // A waiting write phase is dropped by this read, which then falls through to knock or to
        // the store.
        pending_ = Phase::None;
        if (waiting == Phase::MemoryRead || waiting == Phase::VersionRead || waiting == Phase::FirmwareRead ||
            waiting == Phase::Garbage || waiting == Phase::Fail) {
            knockStage_ = 0;
            return dataRead(waiting, count, out);
        }
    }
    // Every ROM B read outside a data phase is offered to knock; only the fifth step replaces the
    // stored sector.
    if (profile_.kind == SimRomKind::B) {
        bool answered = false;
        knock(lba, count, out, answered);
        if (answered) return SimStatus::Good();
    }
    for (uint32_t i = 0; i < count; ++i) sectors_.read(lba + i, out + size_t(i) * kSectorSize);
    return SimStatus::Good();
}

void SimController::knock(uint64_t lba, uint32_t count, uint8_t* out, bool& answered) {
    if (count != 1) {
        knockStage_ = 0;
        return;
    }
    if (lba == kKnockBlocks[knockStage_]) {
        ++knockStage_;
    } else {
        knockStage_ = lba == kKnockBlocks[0] ? 1 : 0;
    }
    if (knockStage_ < 5) return;
    knockStage_ = 0;
    uint16_t key = 0;
    do {
        key = uint16_t(keyRandom_.next());
    } while (key == 0 || key == lastKey_);
    key_ = lastKey_ = key;
    ++counters_.keysIssued;
    std::memset(out, 0, kSectorSize);
    PutLe32(out, key);
    answered = true;
}

SimStatus SimController::dataRead(Phase phase, uint32_t count, uint8_t* out) {
    const size_t total = size_t(count) * kSectorSize;
    uint32_t length = std::min<uint32_t>(count, pendingCommand_.count) * kSectorSize;
    // The whole transfer is cleared first, so bytes past length, past the version fields and for
    // unknown modes read as zeros.
    std::memset(out, 0, total);
    switch (phase) {
    case Phase::MemoryRead:
        memoryRead(pendingCommand_.address, out, length);
        return SimStatus::Good();
    case Phase::VersionRead:
        switch (pendingCommand_.paramA) {
        case 0: PutLe32(out, profile_.romVersion); break;
        case 1: PutLe32(out, profile_.fwInfo1); break;
        case 2: PutLe32(out, ramCodeVersion_); break;
        case 3: std::memcpy(out, profile_.flashIds.data(), std::min(total, profile_.flashIds.size())); break;
        default: break;  // no such mode: zeros
        }
        return SimStatus::Good();
    case Phase::FirmwareRead: {
        SimFirmwareContext context = firmwareContext();
        if (firmware_->onVendorRead(context, pendingCommand_, out, length)) return SimStatus::Good();
        return SimStatus::Check(kSenseIllegalRequest, kAscInvalidFieldInParameters);
    }
    case Phase::Garbage:
        // Garbage fills the whole transfer, not just the command's count, eight random bytes at a
        // time.
        for (size_t i = 0; i < total; i += 8) {
            uint64_t r = garbageRandom_.next();
            std::memcpy(out + i, &r, std::min<size_t>(8, total - i));
        }
        if (GetLe32(out) == 0x161E0D3C) out[0] ^= 0xFF;  // never mistaken for ROM A
        return SimStatus::Good();
    case Phase::Fail:
        return SimStatus::Error(EIO);
    default:
        return SimStatus::Good();
    }
}

// ---- memory and mailbox ----------------------------------------------------------------------

bool SimController::coversMailboxWord(uint32_t address, uint32_t length) const {
    const uint32_t word = kMailboxBase + 4 * profile_.mailboxIndex;
    for (uint32_t i = 0; i < 4; ++i) {
        // Example: address = word - 2 with length 4 covers word bytes 0 and 1. Address = word + 4
        // wraps i - 4 to a huge value for every i and misses.
        if (uint32_t(word + i - address) < length) return true;  // modulo 2^32
    }
    return false;
}

SimStatus SimController::memoryWrite(uint32_t address, const uint8_t* data, uint32_t length) {
    // Memory is stored before the step, so onStep reads the value just written.
    if (!memory_.write(address, data, length)) return SimStatus::Check(kSenseHardwareError, kAscSystemResourceFailure);
    if (!coversMailboxWord(address, length)) return SimStatus::Good();
    SimFirmwareContext context = firmwareContext();
    uint32_t step = context.mailbox(0);
    // A zero step value runs nothing and arms no busy reads.
    if (step == 0) return SimStatus::Good();
    ++counters_.steps;
    firmware_->onStep(context, step);
    if (context.transferFailed()) return SimStatus::Error(EIO);
    // Example: busyReads 2 makes the next two mailbox reads show the step value in place of what
    // the firmware left there.
    if (profile_.faults.busyReads > 0) {
        busyReadsLeft_ = profile_.faults.busyReads;
        busyWord_ = step;
    }
    return SimStatus::Good();
}

void SimController::memoryRead(uint32_t address, uint8_t* out, uint32_t length) {
    const bool mailbox = coversMailboxWord(address, length);
    if (mailbox) {
        SimFirmwareContext context = firmwareContext();
        // The firmware updates memory before the copy, so the host sees its latest mailbox
        // contents.
        firmware_->onMailboxRead(context);
    }
    memory_.read(address, out, length);
    for (const SimBitFlip& flip : profile_.faults.bitFlips) {
        // Flips change only the returned bytes, never stored memory.
        if (uint32_t offset = flip.address - address; offset < length) out[offset] ^= flip.mask;  // modulo 2^32
    }
    if (mailbox && busyReadsLeft_ > 0) {
        --busyReadsLeft_;
        uint8_t word[4];
        PutLe32(word, busyWord_);
        const uint32_t at = kMailboxBase + 4 * profile_.mailboxIndex;
        for (uint32_t i = 0; i < 4; ++i) {
            // Only bytes of the mailbox word inside the read range are replaced, using the same
            // wraparound test as coversMailboxWord.
            uint32_t offset = at + i - address;
            if (offset < length) out[offset] = word[i];
        }
    }
}

}  // namespace nalor::sim
