#pragma once
// One simulated drive behind its USB-to-SATA bridge, in three layers: a SCSI front that decodes
// CDBs (execute), a block API that an NBD server can serve as well (readBlocks/writeBlocks), and
// the controller model below them. Every call locks the drive's own mutex, so drives run in
// parallel and one drive may be used from several threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ScsiBackend.h"
#include "sim/SimBridge.h"
#include "sim/SimController.h"
#include "sim/SimCounters.h"
#include "sim/SimFirmware.h"
#include "sim/SimProfile.h"
#include "sim/SimRandom.h"
#include "sim/SimStatus.h"

namespace nalor::sim {

class SimDrive {
public:
    explicit SimDrive(SimProfile profile);
    SimDrive(const SimDrive&) = delete;
    SimDrive& operator=(const SimDrive&) = delete;

    // SCSI front: TEST UNIT READY, READ(10), WRITE(10); every other CDB is answered with
    // CHECK CONDITION, ILLEGAL REQUEST. Returns 0 or an OS error; status and sense (fixed
    // format) land in the response.
    int execute(const ScsiRequest& request, ScsiResponse& response);

    // Block API, whole 512-byte sectors. An out-of-range request is ILLEGAL REQUEST.
    SimStatus readBlocks(uint64_t lba, uint32_t count, uint8_t* out);
    SimStatus writeBlocks(uint64_t lba, uint32_t count, const uint8_t* data);
    uint64_t capacitySectors() const { return profile_.capacitySectors; }

    // The device node as the OS sees it: 0 or ENOENT while the drive hides from opens.
    int openCheck();
    // 0 when ready, ENODEV while it has vanished, EBUSY while it answers NOT READY.
    int readyCheck();
    uint32_t latencyUs() const { return profile_.faults.latencyUs; }

    // Loses controller memory, the unlock, the session key and firmware state; sectors stay.
    void powerCycle();
    // How many times the bridge has power-cycled the drive, and whether it is still away.
    uint32_t bridgeResets() const;
    bool away() const;
    // Installs a firmware; nullptr reinstalls a fresh LLF firmware (the default).
    void setFirmware(std::unique_ptr<SimFirmware> firmware);
    // Runs fn on the installed firmware with its context, under the drive's lock (state files).
    void withFirmware(const std::function<void(SimFirmware&, SimFirmwareContext&)>& fn);

    // Observability for tests. Memory and sector access here bypass the command protocol.
    const SimProfile& profile() const { return profile_; }
    SimCounters counters() const;
    uint16_t sessionKey() const;  // 0 when none is handed out
    bool vendorUnlocked() const;
    void peekMemory(uint32_t address, uint8_t* out, size_t length) const;
    bool pokeMemory(uint32_t address, const uint8_t* data, size_t length);  // false: memory cap
    uint32_t peek32(uint32_t address) const;
    bool poke32(uint32_t address, uint32_t value);
    void readSector(uint64_t lba, uint8_t* out) const;
    bool writeSector(uint64_t lba, const uint8_t* data);  // false: sector cap
    size_t memoryPages() const;

private:
    SimStatus checkRange(uint64_t lba, uint32_t count) const;
    int readyCheckLocked(uint8_t& senseKey);
    int transferFault(uint8_t cdbOpcode);
    bool checkAtThisTransfer();
    void bridgeResetLocked();
    SimStatus readWrite(const ScsiRequest& request, uint32_t& moved);

    mutable std::mutex mutex_;
    const SimProfile profile_;
    SimCounters counters_;
    SimController controller_;
    SimRandom faultRandom_;
    std::vector<uint8_t> scratch_;  // pads short host buffers to whole sectors; grows, never shrinks
    uint32_t vanishOpensLeft_;
    uint32_t vanishReadyLeft_;
    uint32_t notReadyLeft_;
    std::unique_ptr<SimBridge> bridge_;
    bool away_ = false;  // power-cycled by the bridge and not yet back
    uint32_t awayChecksLeft_ = 0;
    uint32_t bridgeResets_ = 0;
    uint64_t readWrites_ = 0;  // READ(10)/WRITE(10) that reached the drive, for check-at
    bool gone_ = false;        // disappear-after has struck: pulled for good
};

std::shared_ptr<SimDrive> MakeSimDrive(const SimProfile& profile);

}  // namespace nalor::sim
