// Stage 6 of the LLF run: S block and system groups, parameter block commit, group map,
// system-area content, run-time code to SDRAM, the system-area write (one step on ROM A, page by
// page on ROM B), the self-test pattern, the capacity and the final status.
#include <cerrno>

#include "llf/GroupMap.h"
#include "llf/LlfRun.h"
#include "llf/Mailbox.h"
#include "transport/ResultCodes.h"
#include "llf/RomBSystemArea.h"
#include "llf/SelfTest.h"
#include "llf/SystemAreaContent.h"
#include "transport/CodeLoader.h"
#include "transport/DeviceAccess.h"

namespace nalor {
namespace {

// Step codes written to gulLLFtrans[0]; bank, tag, plane mode or preserve count travel in the
// higher bits of the same word.
constexpr uint32_t kStepPlaceSBlock = 0x1B;
constexpr uint32_t kStepPlaceSystemGroup = 0x1C;
constexpr uint32_t kStepStartContent = 0x1E;
constexpr uint32_t kStepCommitGroups = 0x1F;
constexpr uint32_t kStepWriteSystemArea = 0x22;
constexpr uint32_t kStepCapacity = 0x25;

constexpr uint32_t kEraseFlagBit = 1u << 16;  // step 0x1C: the run erases
constexpr uint32_t kSystemGroupPlaced = 1;
// placeSystemGroups fails with kErrGeometryLimits above this count.
constexpr uint32_t kMaxBanks = 256;          // bank numbers travel in 8 bits

constexpr uint32_t kRomBCodeOffset = 0x8000;
constexpr uint32_t kRomBCombinedImageOffset = 0x40000;

}  // namespace

// Order matters: groups are placed and committed and the map built before the content, content and
// run-time code come before the system-area write, and systemAreaWritten is set only once that
// write has passed.
bool LlfRun::systemAreaStage() {
    // A run that skips to the system area enters at the content.
    if (!skipToSystemArea_) {
        if (!placeSBlock() || !placeSystemGroups() || !commitSystemGroups() || !buildGroupMap()) return false;
        // Without the block only step 0x0B goes out, with flag 0 and the retry level; its result
        // is not checked.
        sendParamBlock(retryLevel_, false);
    }
    if (!systemAreaContent() || !loadRuntimeCode()) return false;
    if (!(slot_.romVersion == kRomB ? writeSystemAreaRomB() : writeSystemAreaRomA())) return false;
    slot_.systemAreaWritten = true;
    if (!writeSelfTestPattern() || !readCapacity()) return false;
    // The final pass status is written last; progress reaches 100 only when that write succeeds,
    // yet the stage returns true either way.
    if (WriteStepWord(transport_, slot_, kFinalStatusPass)) progress(100);
    return true;
}

bool LlfRun::placeSBlock() {
    appendLog("\r\n >>> Search Good Block Place the Sblock<<<");
    if (!WriteStepWord(transport_, slot_, kStepPlaceSBlock)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x1B Failed!!\n");
        return failAt(kErrNoSBlock, 0);
    }
    uint32_t result = 0;
    // A failed poll sets errorCode to 0xFF, which failAt then replaces with kErrNoSBlock.
    if (!PollResult(transport_, slot_, result)) {
        NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!! gulLLFtrans[0] = 0x1A\n");
        return failAt(kErrNoSBlock, 0);
    }
    if (result != 0) {
        appendLog("\r\n ### Err Code: 0x%02X, No Good Block Place the SBlock", unsigned(kErrNoSBlock));
        return failAt(kErrNoSBlock, 0);
    }
    progress(96);
    progress(97);
    return true;
}

// Bank k lies on BE k mod BENum (BENum a power of two); its CE is k / BENum / DieLimit, and x
// adds the channel.
uint32_t LlfRun::systemGroupLocation(uint32_t bank, uint32_t x) const {
    // Zero counts are taken as 1 so the mask and the divisions stay defined.
    const uint32_t beNum = geometry_.BENum != 0 ? geometry_.BENum : 1;
    const uint32_t dies = geometry_.DieLimit != 0 ? geometry_.DieLimit : 1;
    // Example: BENum 4, DieLimit 2, bank 13, x 1 gives BE 13 & 3 = 1 and CE 13 / 4 / 2 = 1, so x
    // becomes 3 and the location is 0x301.
    return CeLocation(bank & (beNum - 1), (bank / beNum / dies) * 2 + x);
}

bool LlfRun::placeSystemGroups() {
    appendLog("\r\n >>> Search Good Group Place the P&C Group<<<");
    // One step 0x1C per bank: BENum 4, Chip 4 and DieLimit 2 give 32 banks.
    const uint32_t banks = uint32_t(geometry_.BENum) * geometry_.Chip * geometry_.DieLimit;
    if (banks > kMaxBanks) {
        NALOR_TRACE(transport_.trace, "%s %u banks beyond the station's limit\n", kTracePrefix, unsigned(banks));
        return fail(kErrGeometryLimits);
    }
    // The erase bit is left clear only when eraseType_ is 2.
    const uint32_t eraseFlag = eraseType_ != 2 ? kEraseFlagBit : 0;
    for (uint32_t k = 0; k < banks; ++k) {
        // Mailbox word 1 is rewritten before every bank's step word: odbtTag_ in the low half and
        // the plane mode from bit 16.
        if (!WriteMailbox(transport_, slot_, 1, odbtTag_ | config_.planeMode << 16)) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[1] Failed!!\n");
            return fail(kErrNoSystemGroup);
        }
        // Bank 5 with the erase bit gives 0x1C | 0x500 | 0x10000 = 0x1051C.
        if (!WriteStepWord(transport_, slot_, kStepPlaceSystemGroup | k << 8 | eraseFlag)) {
            appendLog("\r\n ### Err Code: 0x%02X, Timeout for no Group Place the System Group at Bank: %d",
                      unsigned(kErrNoSystemGroup), int(k));
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x1C Failed!!\n");
            return failAt(kErrNoSystemGroup, systemGroupLocation(k, 0));
        }
        uint32_t result = 0;
        if (!PollResult(transport_, slot_, result)) {
            NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!! gulLLFtrans[0] = 0x06\n");
            return failAt(kErrNoSystemGroup, systemGroupLocation(k, 0));
        }
        if (result != kSystemGroupPlaced) {
            appendLog("\r\n ### Err Code: 0x%02X, No Group Place the System Group at Bank: %d",
                      unsigned(kErrNoSystemGroup), int(k));
            // The failure location takes channel 1 when the result's low half is below its high
            // half: 0x00030001 gives channel 1, 0x00010003 channel 0.
            const uint32_t channel = (result & 0xFFFF) < (result >> 16) ? 1 : 0;
            return failAt(kErrNoSystemGroup, systemGroupLocation(k, channel));
        }
        progress(97);
    }
    return true;
}

bool LlfRun::commitSystemGroups() {
    // The full parameter block goes to the controller before step 0x1F commits the groups.
    sendParamBlock(retryLevel_, true);
    // odbtTag_ fills bits 8-23 and the plane mode starts at bit 24.
    if (!WriteStepWord(transport_, slot_, kStepCommitGroups | uint32_t(odbtTag_) << 8 | config_.planeMode << 24)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x1F Failed!!\n");
        return fail(kErrStep1F);
    }
    return true;
}

bool LlfRun::buildGroupMap() {
    if (BuildGroupMapAndReplacementTable(transport_, slot_, geometry_, config_)) return true;
    // The failure code depends only on ReplaceMode: mode 0 has its own code, every other mode
    // shares one.
    return fail(geometry_.ReplaceMode == 0 ? kErrGroupMapMode0 : kErrGroupMapModeN);
}

bool LlfRun::systemAreaContent() {
    appendLog("\r\n >>> Setting S Block Content<<<");
    if (!WriteStepWord(transport_, slot_, kStepStartContent)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x1E Failed!!\n");
        return fail(kErrStep1E);
    }
    // A code left by an earlier step whose failure the run tolerates must not pass for the
    // builder's reason.
    slot_.errorCode = 0;
    // On failure the builder's own code is kept when it set one; otherwise the run reports
    // kErrFirmware.
    if (!BuildSystemAreaContent(env_, slot_, config_, ramCodeVersion_))
        return fail(slot_.errorCode != 0 ? slot_.errorCode : kErrFirmware);
    appendLog("\r\n+ S Block[0]: 0x%04X", unsigned(slot_.sBlocks[0]));
    appendLog("\r\n+ S Block[1]: 0x%04X", unsigned(slot_.sBlocks[1]));
    // Para groups are entries 0 and 2 of systemGroupBlocks and code groups entries 1 and 3.
    appendLog("\r\n+ Para Group[0]: 0x%04X", unsigned(slot_.systemGroupBlocks[0]));
    appendLog("\r\n+ Para Group[1]: 0x%04X", unsigned(slot_.systemGroupBlocks[2]));
    appendLog("\r\n+ Code Group[0]: 0x%04X", unsigned(slot_.systemGroupBlocks[1]));
    appendLog("\r\n+ Code Group[1]: 0x%04X", unsigned(slot_.systemGroupBlocks[3]));
    progress(98);
    return true;
}

bool LlfRun::loadRuntimeCode() {
    uint32_t offset = 0;
    // ROM B reads the code from file offset 0x8000, or 0x48000 when codeFileType is 0; other ROMs
    // read from 0.
    if (slot_.romVersion == kRomB) offset = kRomBCodeOffset + (config_.codeFileType == 0 ? kRomBCombinedImageOffset : 0);
    // errno is cleared so a value found after a failure comes from this load.
    errno = 0;
    if (LoadCodeFile(transport_, slot_, stationPath(joinPath(config_.llfPath, config_.llfFileName)), offset, kRuntimeCodeBytes,
                     kRuntimeCodeAddress) != kLoadOk) {
        // errno is saved before logging and tracing, which may change it.
        const int osError = errno;
        appendLog("\r\n ### Load Code from File to SDRAM Failed!!");
        NALOR_TRACE(transport_.trace, "%s Load Code from File to SDRAM Failed!!\n", kTracePrefix);
        ReportOsError(transport_, osError);
        return fail(kErrCodeLoad);
    }
    NALOR_TRACE(transport_.trace, "%s Load Code Bin from File to SDRAM OK!!\n\n", kTracePrefix);
    progress(99);
    return true;
}

bool LlfRun::writeSystemAreaRomA() {
    appendLog("\r\n >>> Rom 4 Write Sblock & P & C Group <<<");
    if (!WriteStepWord(transport_, slot_, kStepWriteSystemArea)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x22 Failed!!\n");
        return fail(kErrSystemArea);
    }
    uint32_t result = 0;
    if (!PollResult(transport_, slot_, result)) {
        NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!! gulLLFtrans[0] = 0x22\n");
        return fail(kErrSystemArea);
    }
    if (result != 0) {
        appendLog("\r\n ### Rom 4 Write Sblock & P & C Group Failed<<<");
        // The firmware's own code, whether or not the result table knows it.
        return fail(int32_t(result));
    }
    return true;
}

bool LlfRun::writeSystemAreaRomB() {
    appendLog("\r\n >>> Write Sblock & Back Door<<<");
    // ROM B writes the system area through two host-driven helpers; a failure keeps the errorCode
    // the helper left in the slot.
    if (!WriteSBlockAndBackDoor(env_, slot_, config_, geometry_)) {
        appendLog("\r\n ### Write Sblock & Back Door Failed");
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x22 Failed!!\n");
        return fail(slot_.errorCode);
    }
    appendLog("\r\n >>> Write P & C Group<<<");
    if (!WritePCGroup(env_, slot_, config_, geometry_)) {
        appendLog("\r\n ### Write P & C Group Failed");
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x22 Failed!!\n");
        return fail(slot_.errorCode);
    }
    return true;
}

bool LlfRun::writeSelfTestPattern() {
    // Without a configured pattern this step passes untouched.
    if (!WantsSelfTestPattern(config_)) return true;
    if (WriteSelfTestPattern(transport_, slot_, config_, geometry_, log_, env_.station.stationFolder)) return true;
    return fail(slot_.errorCode);
}

bool LlfRun::readCapacity() {
    // GroupPreserveNum travels from bit 8 of step 0x25, and the polled result is the maximum LBA.
    if (!WriteStepWord(transport_, slot_, kStepCapacity | uint32_t(geometry_.GroupPreserveNum) << 8)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x25 Failed!!\n");
        return fail(kErrCapacity);
    }
    uint32_t maxLba = 0;
    if (!PollResult(transport_, slot_, maxLba)) {
        NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!! gulLLFtrans[0] = 0x25\n");
        return fail(kErrCapacity);
    }
    slot_.maxLba = maxLba;
    // The maximum LBA goes both to the slot and to the station's shared report.
    env_.station.report.update([&](RunReportValues::Snapshot& values) { values.maxLba = maxLba; });
    appendLog("\r\n+ Disk Max LBA Address: 0x%4X", unsigned(maxLba));
    // maxLba is counted in 512-byte sectors: 0x01000000 gives 16777216 / 2 / 1024 = 8192.0 MB, or
    // 8.00 GB.
    const double megabytes = double(maxLba) / 2 / 1024;
    appendLog("\r\n+ Disk size = %.1fMB = %.2fGB\r\n", megabytes, megabytes / 1024);
    return true;
}

}  // namespace nalor
