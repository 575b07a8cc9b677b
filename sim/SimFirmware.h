#pragma once
// The firmware running in the simulated controller. The controller model calls it when the host
// writes a step word into the mailbox and for the vendor commands the ROM does not carry out
// itself (flash access, headers, UBlocks, jump, low level format). Steps, a NAND model and
// flash commands plug in here. DefaultSimFirmware finishes every step at once with result 0; a
// drive runs the LLF firmware (SimLlfFirmware.h) unless a test installs another.
#include <cstdint>

#include "sim/SimCommandSector.h"
#include "sim/SimMemory.h"
#include "sim/SimProfile.h"
#include "sim/SimRandom.h"
#include "sim/SimSectorStore.h"

namespace nalor::sim {

inline constexpr uint32_t kMailboxBase = 0xFFF60000;

// The parts of the drive a firmware may touch. Valid only during the call it is passed to;
// the drive's lock is held.
class SimFirmwareContext {
public:
    SimFirmwareContext(SimMemory& memory, SimSectorStore& sectors, const SimProfile& profile,
                       SimRandom& random, uint32_t& ramCodeVersion)
        : memory_(memory), sectors_(sectors), profile_(profile), random_(random), ramCodeVersion_(ramCodeVersion) {}

    SimMemory& memory() { return memory_; }
    SimSectorStore& sectors() { return sectors_; }
    const SimProfile& profile() const { return profile_; }
    SimRandom& random() { return random_; }
    // The word that mode 2 of Read Firmware Version or Capacity answers.
    void setRamCodeVersion(uint32_t version) { ramCodeVersion_ = version; }

    // gulLLFtrans[i], i = 0..3
    uint32_t mailboxAddress(int i) const { return kMailboxBase + 4 * profile_.mailboxIndex + 4 * uint32_t(i); }
    uint32_t mailbox(int i) const { return memory_.read32(mailboxAddress(i)); }
    // The mailbox words' pages exist once the host has written a step, so this cannot fail.
    void setMailbox(int i, uint32_t value) { memory_.write32(mailboxAddress(i), value); }
    // Leaves the step's result in gulLLFtrans[3] and clears gulLLFtrans[0].
    void finishStep(uint32_t result) {
        setMailbox(3, result);
        setMailbox(0, 0);
    }
    // The controller aborts the host's transfer that started this step: it fails with EIO.
    void failTransfer() { transferFailed_ = true; }
    bool transferFailed() const { return transferFailed_; }

private:
    SimMemory& memory_;
    SimSectorStore& sectors_;
    const SimProfile& profile_;
    SimRandom& random_;
    uint32_t& ramCodeVersion_;
    bool transferFailed_ = false;
};

class SimFirmware {
public:
    virtual ~SimFirmware() = default;

    // The host wrote a non-zero step word into gulLLFtrans[0].
    virtual void onStep(SimFirmwareContext& context, uint32_t stepWord) = 0;
    // The host is about to read memory that covers gulLLFtrans[0]; a long step may progress.
    virtual void onMailboxRead(SimFirmwareContext& /*context*/) {}
    // The data phase of a vendor command the ROM leaves to the firmware: length bytes sent by
    // the host, or to be filled for it (the buffer arrives zeroed). False refuses the command
    // with CHECK CONDITION, ILLEGAL REQUEST.
    virtual bool onVendorWrite(SimFirmwareContext& /*context*/, const SimCommand& /*command*/,
                               const uint8_t* /*data*/, uint32_t /*length*/) {
        return false;
    }
    virtual bool onVendorRead(SimFirmwareContext& /*context*/, const SimCommand& /*command*/,
                              uint8_t* /*data*/, uint32_t /*length*/) {
        return false;
    }
    // Power went away: volatile firmware state is lost.
    virtual void onPowerCycle() {}
    // The drive came up (the firmware was installed, or power returned after a cycle): memory
    // is as the controller left it, all zeros after a power cycle.
    virtual void onPowerOn(SimFirmwareContext& /*context*/) {}
};

class DefaultSimFirmware final : public SimFirmware {
public:
    void onStep(SimFirmwareContext& context, uint32_t stepWord) override;
};

}  // namespace nalor::sim
