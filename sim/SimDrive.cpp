/*
 * Serves the drive's block API, the OS-facing open and ready checks, and the test hooks; each
 * public method takes mutex_ before touching state, while the *Locked helpers expect the caller to
 * hold it already and are shared with the SCSI front in SimDriveScsi.cpp. Sector data and vendor
 * state belong to the controller, which every read, write and test accessor delegates to. The
 * fault countdowns are copied from the profile once and only count down. gone_ and away_ gate the
 * open and ready checks.
 */
#include "sim/SimDrive.h"

#include <cerrno>

namespace nalor::sim {

// Members initialise in declaration order, so controller_ is built from the already-moved profile_
// member and the live counters_, not from the moved-from parameter. The fault generator's seed is
// the profile seed mixed with a fixed constant, so fault draws repeat for a given seed.
SimDrive::SimDrive(SimProfile profile)
    : profile_(std::move(profile)),
      controller_(profile_, counters_),
      faultRandom_(profile_.seed ^ 0x3C6EF372FE94F82Bull),
      vanishOpensLeft_(profile_.faults.vanishOpens),
      vanishReadyLeft_(profile_.faults.vanishReadyChecks),
      notReadyLeft_(profile_.faults.notReadyChecks),
      bridge_(MakeSimBridge(profile_.bridge)) {}

std::shared_ptr<SimDrive> MakeSimDrive(const SimProfile& profile) { return std::make_shared<SimDrive>(profile); }

SimStatus SimDrive::checkRange(uint64_t lba, uint32_t count) const {
    // Testing count > capacity - lba instead of lba + count > capacity keeps a huge lba or count
    // from wrapping, and the first test keeps the subtraction from underflowing. With 100 sectors,
    // lba 98 passes with count 2 and fails with count 3.
    if (lba >= profile_.capacitySectors || count > profile_.capacitySectors - lba) {
        return SimStatus::Check(kSenseIllegalRequest, kAscLbaOutOfRange);
    }
    return SimStatus::Good();
}

SimStatus SimDrive::readBlocks(uint64_t lba, uint32_t count, uint8_t* out) {
    std::lock_guard lock(mutex_);
    // A zero-length request succeeds before the buffer or the range is looked at, so its lba may
    // even lie past the end.
    if (count == 0) return SimStatus::Good();
    if (out == nullptr) return SimStatus::Error(EFAULT);
    SimStatus range = checkRange(lba, count);
    return range.good() ? controller_.read(lba, count, out) : range;
}

SimStatus SimDrive::writeBlocks(uint64_t lba, uint32_t count, const uint8_t* data) {
    std::lock_guard lock(mutex_);
    if (count == 0) return SimStatus::Good();
    if (data == nullptr) return SimStatus::Error(EFAULT);
    SimStatus range = checkRange(lba, count);
    return range.good() ? controller_.write(lba, count, data) : range;
}

int SimDrive::openCheck() {
    std::lock_guard lock(mutex_);
    ++counters_.opens;
    if (gone_) return ENOENT;
    if (vanishOpensLeft_ > 0) {
        --vanishOpensLeft_;
        return ENOENT;
    }
    return 0;
}

// Caller holds mutex_. The order matters: a pulled drive stays gone, then the bridge reset's away
// countdown runs, then injected vanishes, then NOT READY. With resetReadyChecks 2, the first two
// checks after a reset answer ENODEV, and the third clears away_ and goes on to the other checks.
int SimDrive::readyCheckLocked(uint8_t& senseKey) {
    ++counters_.readyChecks;
    senseKey = kSenseNoSense;
    if (gone_) return ENODEV;
    if (away_) {
        if (awayChecksLeft_ > 0) {
            --awayChecksLeft_;
            return ENODEV;
        }
        away_ = false;
    }
    if (vanishReadyLeft_ > 0) {
        --vanishReadyLeft_;
        return ENODEV;
    }
    if (notReadyLeft_ > 0) {
        --notReadyLeft_;
        senseKey = kSenseNotReady;
    }
    return 0;
}

int SimDrive::readyCheck() {
    std::lock_guard lock(mutex_);
    uint8_t senseKey = 0;
    int error = readyCheckLocked(senseKey);
    if (error != 0) return error;
    return senseKey == kSenseNoSense ? 0 : EBUSY;
}

void SimDrive::powerCycle() {
    std::lock_guard lock(mutex_);
    controller_.powerCycle();
}

void SimDrive::bridgeResetLocked() {
    controller_.powerCycle();
    ++bridgeResets_;
    away_ = true;
    awayChecksLeft_ = profile_.resetReadyChecks;
}

uint32_t SimDrive::bridgeResets() const {
    std::lock_guard lock(mutex_);
    return bridgeResets_;
}

bool SimDrive::away() const {
    std::lock_guard lock(mutex_);
    return away_;
}

void SimDrive::setFirmware(std::unique_ptr<SimFirmware> firmware) {
    std::lock_guard lock(mutex_);
    controller_.setFirmware(std::move(firmware));
}

// fn runs with mutex_ held, and std::mutex is not recursive, so fn must not call other SimDrive
// members.
void SimDrive::withFirmware(const std::function<void(SimFirmware&, SimFirmwareContext&)>& fn) {
    std::lock_guard lock(mutex_);
    SimFirmwareContext context = controller_.firmwareContext();
    fn(controller_.firmware(), context);
}

SimCounters SimDrive::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

uint16_t SimDrive::sessionKey() const {
    std::lock_guard lock(mutex_);
    return controller_.sessionKey();
}

bool SimDrive::vendorUnlocked() const {
    std::lock_guard lock(mutex_);
    return controller_.unlocked();
}

void SimDrive::peekMemory(uint32_t address, uint8_t* out, size_t length) const {
    std::lock_guard lock(mutex_);
    controller_.memory().read(address, out, length);
}

bool SimDrive::pokeMemory(uint32_t address, const uint8_t* data, size_t length) {
    std::lock_guard lock(mutex_);
    return controller_.memory().write(address, data, length);
}

uint32_t SimDrive::peek32(uint32_t address) const {
    std::lock_guard lock(mutex_);
    return controller_.memory().read32(address);
}

bool SimDrive::poke32(uint32_t address, uint32_t value) {
    std::lock_guard lock(mutex_);
    return controller_.memory().write32(address, value);
}

void SimDrive::readSector(uint64_t lba, uint8_t* out) const {
    std::lock_guard lock(mutex_);
    controller_.sectors().read(lba, out);
}

bool SimDrive::writeSector(uint64_t lba, const uint8_t* data) {
    std::lock_guard lock(mutex_);
    return controller_.sectors().write(lba, data);
}

size_t SimDrive::memoryPages() const {
    std::lock_guard lock(mutex_);
    return controller_.memory().pageCount();
}

}  // namespace nalor::sim
