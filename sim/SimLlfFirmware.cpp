/*
 * Models the LLF firmware as a state machine driven by host mailbox steps. The constructor takes
 * its plans, fault settings and NAND from the profile and derives a nonzero drive tag from the
 * seed. onStep dispatches on the step word's low byte to handlers that share the geometry, scan
 * and table state. resetVolatile rebuilds that state on construction, on power cycle and on
 * restore. The NAND, the tag and the RAM-code flag outlast it. The second-time word is published
 * by the final-status step, and again on power-on or restore while the flag is set.
 */
#include "sim/SimLlfFirmware.h"

#include "platform/Bytes.h"
#include "sim/SimRandom.h"

namespace nalor::sim {
namespace {

// A zero draw becomes 1, so the tag is never 0. The seed is mixed with a constant of its own.
uint16_t DriveTag(uint64_t seed) {
    SimRandom random(seed ^ 0x1F83D9ABFB41BD6Bull);
    uint16_t tag = uint16_t(random.next());
    return tag != 0 ? tag : 1;
}

}  // namespace

uint32_t SimSecondTimeWordAddress(const SimProfile& profile) {
    return kMailboxBase + (profile.kind == SimRomKind::A ? 0x252u : 0x256u);
}

std::unique_ptr<SimFirmware> MakeSimLlfFirmware(const SimProfile& profile) {
    return std::make_unique<SimLlfFirmware>(profile);
}

// The volatile reset runs first. ODBTs are prebuilt only when plan_.odbtBuilt is set.
SimLlfFirmware::SimLlfFirmware(const SimProfile& profile)
    : plan_(profile.nand),
      systemFaults_(profile.system),
      capacitySectors_(profile.capacitySectors),
      secondTimeAddress_(SimSecondTimeWordAddress(profile)),
      nand_(profile.nand, profile.seed),
      tag_(DriveTag(profile.seed)),
      odbtRetryLeft_(profile.nand.odbtRetryReads),
      runtimeBusyLeft_(profile.nand.tools.runtimeBusy) {
    entries_.reserve(kSimMaxOdbtEntries + 1);
    resetVolatile();
    if (plan_.odbtBuilt) prebuildOdbts();
}

// Geometry returns to the plan's values, dropping whatever step 0x07 set. scanned_ gets one zeroed
// entry per block of every CE. The NAND, the tag and ramCodeRunning_ are left alone.
void SimLlfFirmware::resetVolatile() {
    geometry_.beNum = plan_.beNum;
    geometry_.chip = plan_.chip;
    geometry_.word = plan_.word;
    geometry_.dieLimit = plan_.dieLimit;
    geometry_.phyBlksPerDie = plan_.phyBlksPerDie;
    geometry_.phyBlksPerChip = plan_.phyBlksPerChip();
    geometry_.bankNum = plan_.bankNum;
    geometry_.groupNum = plan_.groupNum;
    ownBlockProposed_ = false;
    bankGroups_.clear();
    ddrReady_ = false;
    fakeFlash_ = false;
    scanOpen_ = false;
    readRetryLevel_ = 0;
    odbtBlocks_.fill(0);
    defectCounts_.fill(0);
    scanned_.assign(size_t(nand_.ceCount()) * nand_.blocksPerCe(), 0);
    scannedCount_.assign(size_t(nand_.ceCount()), 0);
    toolSearch_.fill(false);
    registersSet_ = false;
    tableTaken_.clear();
    tableValid_ = false;
    earlyBadKey_.reset();
    runtimeKey_.reset();
}

void SimLlfFirmware::onPowerCycle() {
    ramCodeRunning_ = false;
    resetVolatile();
}

void SimLlfFirmware::onPowerOn(SimFirmwareContext& context) {
    if (plan_.interfaceBit) context.memory().write32(kSimInterfaceWord, 0x2);
    if (ramCodeRunning_) publishSecondTimeWord(context);
}

// The NAND is replaced before resetVolatile, so scanned_ and scannedCount_ are sized for the
// restored flash.
void SimLlfFirmware::restore(SimNand nand, uint16_t tag, bool ramCodeRunning, SimFirmwareContext& context) {
    nand_ = std::move(nand);
    tag_ = tag;
    ramCodeRunning_ = ramCodeRunning;
    resetVolatile();
    if (ramCodeRunning_) publishSecondTimeWord(context);
}

void SimLlfFirmware::publishSecondTimeWord(SimFirmwareContext& context) {
    context.memory().write32(secondTimeAddress_, 0x00010001);
}

// Layout: kSimTableEntries little-endian block numbers, then as many defect counts. Entry i's
// block sits at byte 4i and its count at byte 4(kSimTableEntries + i).
void SimLlfFirmware::publishTables(SimFirmwareContext& context) {
    for (int i = 0; i < kSimTableEntries; ++i) {
        PutLe32(&tableBytes_[size_t(4 * i)], odbtBlocks_[size_t(i)]);
        PutLe32(&tableBytes_[size_t(4 * (kSimTableEntries + i))], defectCounts_[size_t(i)]);
    }
    context.memory().write(kSimOdbtBlockTable, tableBytes_.data(), tableBytes_.size());
}

// The first matching per-location override in plan_.odbtTags wins; otherwise the drive's own tag
// is used.
uint16_t SimLlfFirmware::tagFor(int be, int x) const {
    for (const auto& [at, tag] : plan_.odbtTags) {
        if (at.be == be && at.x == x) return tag;
    }
    return tag_;
}

// Bits 8-15 and 16-23 select the CE: step word 0x00020118 gives ceIndex(1, 2).
int SimLlfFirmware::stepCe(uint32_t stepWord) const {
    return nand_.ceIndex(int((stepWord >> 8) & 0xFF), int((stepWord >> 16) & 0xFF));
}

void SimLlfFirmware::onStep(SimFirmwareContext& context, uint32_t stepWord) {
    const uint8_t code = uint8_t(stepWord);
    // Hang steps are checked first, so they skip the one-time register setup as well.
    if (plan_.hangSteps[code]) return;  // gulLLFtrans[0] keeps the step word
    // resetVolatile clears registersSet_, so the registers are published again on the first step
    // after each power cycle.
    if (!registersSet_) {
        // The RAM code sets the flash controller's registers when it starts.
        publishRegisters(context);
        registersSet_ = true;
    }
    switch (code) {
    case 0x01:
        // The result is 1 when DDR init succeeds and 0 when the plan makes it fail. Step 0x02
        // reports its check the same way.
        ddrReady_ = !plan_.ddrInitFails;
        context.finishStep(ddrReady_ ? 1 : 0);
        return;
    case 0x02: context.finishStep(plan_.dramCheckFails ? 0 : 1); return;
    case 0x04:
        stepFlashConfig(context, 1);
        publishSystemTables(context);
        return;
    case 0x05: stepFlashConfig(context, 2); return;
    case 0x06: stepFlashConfig(context, 3); return;
    case 0x07:
        // Mailbox word 2 carries the group number in bits 0-15 and the bank number in bits 16-23,
        // both stored before stepSetGeometry runs. 0x00040010 gives bank 4, group 16.
        geometry_.groupNum = context.mailbox(2) & 0xFFFF;
        geometry_.bankNum = (context.mailbox(2) >> 16) & 0xFF;
        stepSetGeometry(context, stepWord);
        publishSystemTables(context);
        return;
    case 0x08: stepSetAttributes(context, stepWord); return;
    case 0x0A: context.finishStep(0); return;
    case 0x0B:
        // The block is taken whether or not the host sent a new one with this step.
        context.memory().read(kSimHostParamBlock, hostParamBlock_.data(), hostParamBlock_.size());
        readRetryLevel_ = uint16_t(stepWord >> 16);
        context.finishStep(0);
        return;
    case 0x0C:
        fakeFlash_ = (stepWord >> 8) & 1;
        context.finishStep(0);
        return;
    case 0x0D: stepResetCes(context, stepWord); return;
    case 0x0E: stepReadIds(context); return;
    case 0x11: stepEraseBlocks(context, stepWord, 1); return;
    case 0x12:
    case 0x13:
        // 0x12 opens a scan and 0x13 closes it; both finish with 0.
        scanOpen_ = code == 0x12;
        context.finishStep(0);
        return;
    case 0x15: stepSearchOdbt(context, stepWord); return;
    case 0x16: stepPlaceOdbt(context, stepWord); return;
    case 0x17: stepReadOdbt(context, stepWord); return;
    case 0x18: stepScanDefects(context, stepWord); return;
    case 0x19: stepProgramOdbt(context, stepWord); return;
    case 0x1B: stepPlaceSBlock(context); return;
    case 0x1C: stepPlaceSystemGroup(context, stepWord); return;
    case 0x1E: stepStartContent(context); return;
    case 0x1F: stepCommitGroups(context); return;
    case 0x20:
        stepOwnParamBlock(context);
        // The flag is set after the handler returns, so the handler still sees the earlier value.
        ownBlockProposed_ = true;
        return;
    case 0x22: stepWriteSystemArea(context); return;
    case 0x23: stepWriteSelfTestGroup(context); return;
    case 0x25: stepCapacity(context); return;
    case 0x27:
        // The final status: the RAM code keeps running until power goes. After a pass the
        // drive runs its self test when the S block asks for one.
        if ((stepWord >> 8) == 0x64FF01) writeSelfTestResult();
        ramCodeRunning_ = true;
        publishSecondTimeWord(context);
        context.finishStep(0);
        return;
    case 0x1A: stepCloseChipScan(context); return;
    case 0x32: stepParameterPage(context, stepWord); return;
    case 0x34: stepTableTake(context); return;
    case 0x35: stepTableBuild(context); return;
    case 0x36: stepReadPage(context, stepWord); return;
    case 0x37: stepWritePage(context, stepWord); return;
    case 0x38: stepReadGroup(context, stepWord); return;
    case 0x41: stepFindSBlock(context); return;
    case 0x42: stepTakeSBlock(context); return;
    case 0x4B: stepTestScan(context, stepWord); return;
    case 0x4C: stepRuntimeHeader(context); return;
    case 0x4D: stepRuntimeTables(context); return;
    // The erase steps share two handlers, and the last argument differs by step code.
    case 0x45: stepEraseGroups(context, stepWord, 2); return;
    case 0x46: stepEraseBlocks(context, stepWord, 2); return;
    case 0x47:
    case 0x48: stepProgramSystemPage(context, stepWord); return;
    case 0x49: stepEraseGroups(context, stepWord, 1); return;
    case 0xFD: context.finishStep(0); return;
    default:
        // Unknown codes are counted but still finish with 0, so the host is not left polling.
        ++unknownSteps_;
        context.finishStep(0);
        return;
    }
}

}  // namespace nalor::sim
