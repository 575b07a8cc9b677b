/*
 * Runs the flash geometry stage of an LLF run. The geometry is read through the mailbox with
 * firmware steps 0x04, 0x05 and 0x06. Then either a flash parameter file overrides it and names
 * the expected flash ID, or the firmware's own parameter block is read in two 512-byte halves. The
 * record is checked against the station's table limits and then the DRAM preserve, interface and
 * plane modes. When a skip flag is set the stage ends there; otherwise each BE's CEs are reset and
 * every position's flash ID is compared with the expected one. Each failure goes through fail or
 * failAt with its own code.
 */
#include <algorithm>
#include <cstdio>

#include "llf/FlashParamApply.h"
#include "llf/LlfRun.h"
#include "llf/Mailbox.h"
#include "transport/ResultCodes.h"
#include "transport/FirmwareMemory.h"
#include "transport/Identification.h"

namespace nalor {

namespace {

constexpr uint32_t kStepFlashConfig1 = 0x04;
constexpr uint32_t kStepFlashConfig2 = 0x05;
constexpr uint32_t kStepFlashConfig3 = 0x06;
constexpr uint32_t kStepFakeFlash = 0x10C;
constexpr uint32_t kStepSecondTime = 0x0A;
constexpr uint32_t kStepResetCes = 0x0D;
constexpr uint32_t kStepReadFlashIds = 0x0E;
constexpr uint32_t kStepFirmwareParamBlock = 0x20;

constexpr uint32_t kInterfaceWordAddress = 0xFFFCE0F8;
constexpr uint32_t kFlashIdTableAddress = 0x80010000;
// The expected flash ID is the 5 bytes starting at byte 496 of the parameter block image.
constexpr size_t kExpectedIdOffset = 496;
constexpr size_t kFlashIdLength = 5;
// Limits that checkModes applies to DramPreserveGroupNum.
constexpr uint16_t kMaxDramPreserveGroups = 64;
constexpr uint32_t kPreserveAreaLimit = 0xC00;

constexpr const char* kRuleLine = "\r\n ==============================================================";

// Swaps the bytes inside each 4-byte word, e.g. 01 02 03 04 becomes 04 03 02 01. Bytes after the
// last whole word are left as they are.
void ReverseWords(uint8_t* bytes, size_t length) {
    for (size_t i = 0; i + 4 <= length; i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
}

const char* PackageLine(uint8_t cePerPackage) {
    switch (cePerPackage) {
    case 1: return "\r\nPackage: SDP";
    case 2: return "\r\nPackage: DDP";
    case 4: return "\r\nPackage: QDP";
    default: return "\r\nPackage: Unknow";
    }
}

}  // namespace

// The order matters. The limits are checked on the geometry as the file left it, and checkModes
// sets skipToSystemArea_, so it must run before that flag is tested.
bool LlfRun::flashGeometryStage() {
    if (!readFirmwareGeometry()) return false;
    if (!applyParamFileOrFirmwareBlock()) return false;
    if (!checkGeometryLimits()) return false;
    slot_.packageType = geometry_.CEperPkg;
    if (!checkModes()) return false;
    if (skipToSystemArea_) return true;
    if (!resetCes()) return false;
    return checkFlashIds();
}

// Any failed read is recorded as kErrFwRead through fail.
bool LlfRun::readResultWord(int index, uint32_t& value) {
    if (ReadMailbox(transport_, slot_, index, value)) return true;
    NALOR_TRACE(transport_.trace, "Read gulLLFtrans[%d] Failed!!\n", index);
    return fail(kErrFwRead);
}

// Builds the record in a local and commits it to geometry_ only at the end, so a failure leaves
// geometry_ unchanged. The slot's block counts, however, are stored before the fake-flash step and
// stay even when that step fails.
bool LlfRun::readFirmwareGeometry() {
    FlashGeometry g;
    uint32_t w1 = 0, w2 = 0, w3 = 0;

    if (!WriteStepWord(transport_, slot_, kStepFlashConfig1)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x04 Failed!!\n");
        return fail(kErrStep04);
    }
    if (!readResultWord(1, w1)) return false;
    // E.g. w1 = 0x01010402 gives BENum 2, Chip 4, Word 1 and DieLimit 1.
    g.BENum = uint8_t(w1);
    g.Chip = uint8_t(w1 >> 8);
    g.Word = uint8_t(w1 >> 16);
    g.DieLimit = uint8_t(w1 >> 24);
    // A zero DieLimit ends the stage before words 2 and 3 are read.
    if (g.DieLimit == 0) return fail(kErrNoDie);
    if (!readResultWord(2, w2)) return false;
    g.PhyBlksPerChip = uint16_t(w2);
    // The firmware supplies only 8 bits here; step 0x08 in ApplyFlashParamFile may later store a
    // wider value.
    g.DramPreserveGroupNum = uint8_t(w2 >> 16);
    if (!readResultWord(3, w3)) return false;
    g.GroupNum = uint16_t(w3);
    g.BankNum = uint8_t(w3 >> 16);
    g.CEperPkg = uint8_t(w3 >> 24);

    if (!WriteStepWord(transport_, slot_, kStepFlashConfig2)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x05 Failed!!\n");
        return fail(kErrStepWrite);
    }
    if (!readResultWord(1, w1) || !readResultWord(2, w2) || !readResultWord(3, w3)) return false;
    g.GangNum = uint16_t(w1);
    g.part = uint8_t(w1 >> 16);
    g.GangSizeShift = uint8_t(w1 >> 24);
    g.BufSplitNum = uint8_t(w2);
    g.DramPreserveInterval = uint16_t(w2 >> 8);
    // w3 is the firmware's DRAM size; the record takes DRAMSize from the parameter file only.

    if (!WriteStepWord(transport_, slot_, kStepFlashConfig3)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x06 Failed!!\n");
        return fail(kErrStepWrite);
    }
    if (!readResultWord(1, w1) || !readResultWord(2, w2)) return false;
    g.PhyBlksPerDie = uint16_t(w1);
    g.EraseDelay = uint16_t(w1 >> 16);
    g.ReplaceMode = uint8_t(w2);
    g.MPFactor = uint8_t(w2 >> 8);
    g.GroupPreserveNum = uint16_t(w2 >> 16);

    // These counts come from the firmware's geometry; ApplyFlashParamFile recomputes them when a
    // file is used.
    StoreBlockCounts(g, slot_);

    // The fake-flash step is sent only when the station's fake setting is nonzero.
    if (env_.station.settings.fake != 0 && !WriteStepWord(transport_, slot_, kStepFakeFlash)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x0C Failed!!\n");
        return fail(kErrUncodedStep);
    }
    geometry_ = g;
    return true;
}

// Uses the same two-name test as ApplyFlashParamFile. Only the file path supplies an expected
// flash ID.
bool LlfRun::applyParamFileOrFirmwareBlock() {
    if (config_.iniPath[0] != '\0' && config_.iniFileName[0] != '\0') {
        if (!ApplyFlashParamFile(transport_, env_.ui, slot_, config_, paramBlock_, geometry_, env_.station.stationFolder)) {
            // A file that cannot be opened or parsed keeps the loader's own code: the operator
            // is sent to the file, not to the flash.
            const int32_t loader = slot_.errorCode;
            return fail(loader == kErrFlashParamOpen || loader == kErrFlashParamFormat ? loader : kErrApplyFlashParam);
        }
        // Copies bytes 496 to 500 of the loaded image.
        std::copy_n(paramBlock_.bytes.begin() + kExpectedIdOffset, kFlashIdLength, expectedFlashId_.begin());
        haveExpectedFlashId_ = true;
        // paramBlock_ stays in host image order; sendParamBlock reverses its words on the way out.
        return true;
    }
    return readFirmwareParamBlock();
}

bool LlfRun::readFirmwareParamBlock() {
    if (!WriteStepWord(transport_, slot_, kStepFirmwareParamBlock)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x20 Failed!!\n");
        return fail(kErrUncodedStep);
    }
    ParamBlock controllerOrder;
    for (uint32_t half = 0; half < 2; ++half) {
        SectorBuffer sector{};
        // The halves are read from kParamBlockAddress and from kParamBlockAddress + 512.
        if (ReadFwBlock(transport_, slot_, kParamBlockAddress + half * 512, sector) != kFwOk) {
            NALOR_TRACE(transport_.trace, "ReadFWRam512B(), Addr=0x%08X Failed!!\n", kParamBlockAddress + half * 512);
            return fail(kErrUncodedStep);
        }
        std::copy(sector.begin(), sector.end(), controllerOrder.bytes.begin() + half * 512);
    }
    // The firmware holds the block word-reversed; the run keeps it in host image order.
    controllerOrder.reverseWords();
    // The block is taken over only after both halves are read, so a failed read leaves paramBlock_
    // as it was.
    paramBlock_ = controllerOrder;
    return true;
}

bool LlfRun::checkGeometryLimits() {
    const FlashGeometry& g = geometry_;
    // BENum must be 1 to kMaxBe. Chip must be at least 1, and twice its value must not exceed
    // kMaxCePositions, which is why the log prints kMaxCePositions / 2 as its bound.
    if (g.BENum >= 1 && g.BENum <= kMaxBe && g.Chip >= 1 && 2u * g.Chip <= kMaxCePositions) return true;
    appendLog("\r\n### Err: Flash geometry not supported: BE Num %d (1 to %d), Chip %d (1 to %d)", g.BENum,
              int(kMaxBe), g.Chip, int(kMaxCePositions / 2));
    NALOR_TRACE(transport_.trace, "%s Flash geometry BE Num %d, Chip %d beyond the station's tables\n", kTracePrefix,
                g.BENum, g.Chip);
    return fail(kErrGeometryLimits);
}

bool LlfRun::checkModes() {
    FlashGeometry& g = geometry_;
    // The group count must be 1 to 64, and groups × banks × 2 must stay below 0xC00 (3072). E.g.
    // 64 groups and 8 banks give 1024 and pass, while 64 groups and 24 banks give exactly 3072 and
    // fail.
    if (g.DramPreserveGroupNum < 1 || g.DramPreserveGroupNum > kMaxDramPreserveGroups ||
        uint32_t(g.DramPreserveGroupNum) * g.BankNum * 2 >= kPreserveAreaLimit)
        return fail(kErrPreserveGroup);

    // Step 0x0A is sent only on a run marked as the second time.
    if (secondTime_ && !WriteStepWord(transport_, slot_, kStepSecondTime)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x0A Failed!!\n");
        return fail(kErrUncodedStep);
    }

    uint32_t interface = 0;
    if (ReadFwDword(transport_, slot_, kInterfaceWordAddress, interface) != kFwOk) {
        NALOR_TRACE(transport_.trace, "Read gulLLFtrans[2] Failed!!\n");
        return fail(kErrFwRead);
    }
    // Bit 1 of the interface word must equal bit 2 of RunTimeAttr. E.g. an interface word of 0x2
    // needs RunTimeAttr with 0x4 set.
    if (((interface >> 1) & 1u) != ((uint32_t(g.RunTimeAttr) >> 2) & 1u)) return fail(kErrFlashInterface);

    // This writes into the run's config. With multi-plane, GroupsPerPlaneDie is half of
    // PhyBlksPerDie, e.g. 1100 becomes 550.
    config_.planeMode = g.MPFactor != 0 ? 2 : 1;
    g.GroupsPerPlaneDie = config_.planeMode == 2 ? uint16_t(g.PhyBlksPerDie / 2) : g.PhyBlksPerDie;

    // Either skip flag set means resetCes and checkFlashIds do not run.
    skipToSystemArea_ = env_.station.skipStart.load() != 0 || env_.station.skipNext.load() != 0;
    return true;
}

bool LlfRun::resetCes() {
    appendLog("\r\n >>>Reset Every CE!!<<<");
    for (uint32_t be = 0; be < geometry_.BENum; ++be) {
        // The BE index goes above the step number, e.g. BE 2 sends 0x20D.
        if (!WriteStepWord(transport_, slot_, kStepResetCes | be << 8)) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x0D Failed!!\n");
            return failAt(kErrCeReset, be);
        }
        uint32_t result = 0;
        if (!PollResult(transport_, slot_, result)) {
            NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!! gulLLFtrans[0] = 0x06\n");
            return failAt(kErrCeReset, be);
        }
        if (result != 0) {
            // A nonzero result means a failed reset, with the CE number in the upper 16 bits.
            const uint32_t ce = result >> 16;
            appendLog("\r\nBE_%u, CE_%u===> Reset CE Failed!!", be, ce);
            // E.g. BE 1 with CE 3 reports 1 | (6 << 8) = 0x601.
            return failAt(kErrCeReset, be | (ce * 2) << 8);
        }
    }
    return true;
}

bool LlfRun::checkFlashIds() {
    if (!WriteStepWord(transport_, slot_, kStepReadFlashIds)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x0E Failed!!\n");
        return fail(kErrFlashId);
    }
    // Cleared before the read, so a failed read leaves no ID from an earlier run behind.
    slot_.flashIdBuffer.fill(0);
    SectorBuffer table{};
    if (ReadFwBlock(transport_, slot_, kFlashIdTableAddress, table) != kFwOk) {
        NALOR_TRACE(transport_.trace, "ReadFWRam512B(), Addr=0x80010000 Failed!!\n");
        return fail(kErrFlashId);
    }
    // The ID table arrives word-reversed and is put into host order before it is copied.
    ReverseWords(table.data(), table.size());
    std::copy(table.begin(), table.end(), slot_.flashIdBuffer.begin());
    // The reference ID is the first 5 bytes of the table.
    std::copy_n(slot_.flashIdBuffer.begin(), kFlashIdLength, slot_.refFlashId.begin());

    // Without a flash parameter file nothing names the expected ID; the drive's own first ID
    // stands in, so every populated position must carry the same flash as BE 0, CE 0.
    if (!haveExpectedFlashId_) expectedFlashId_ = slot_.refFlashId;

    if (!AllFlashIdsMatch(geometry_, expectedFlashId_, slot_.flashIdBuffer)) return fail(kErrFlashId);

    BuildFlashPresenceMap(transport_, slot_);

    // Each byte takes 3 characters ("01 "), giving 15 characters plus the terminator.
    char idText[kFlashIdLength * 3 + 1] = {};
    for (size_t i = 0; i < kFlashIdLength; ++i)
        std::snprintf(idText + i * 3, sizeof idText - i * 3, "%02X ", slot_.refFlashId[i]);
    // The status box is optional; without one, the ID only goes to the log and the report.
    if (slot_.statusBox != nullptr)
        slot_.statusBox->set(slot_.statusBox->text() + "Flash ID (Hex) = \r\n      " + idText + "\r\n");

    logFlashParameters(idText);
    progress(4);
    return true;
}

// Logs the geometry and fills the report. The maker code is the first two hex characters of the ID
// text, which means its first byte.
void LlfRun::logFlashParameters(const std::string& idText) {
    const FlashGeometry& g = geometry_;
    appendLog("%s", kRuleLine);
    appendLog("\r\n[Flash Parameter]");
    appendLog("\r\nFlash ID  : %s", idText.c_str());
    env_.station.report.update([&](RunReportValues::Snapshot& values) {
        values.makerCode = idText.substr(0, 2);
        values.flashIdText = idText;
    });
    appendLog("%s", PackageLine(g.CEperPkg));
    appendLog("\r\nBE Num: %2d", g.BENum);
    appendLog("\r\nChip: %2d", g.Chip);
    appendLog("\r\nWord: %2d", g.Word);
    appendLog("\r\nDieLimit: %2d", g.DieLimit);
    appendLog("\r\nBank Num: %2d", g.BankNum);
    appendLog("\r\nCEperPkg: %2d", g.CEperPkg);
    appendLog("\r\nPhyBlksPerDie: %2d", g.PhyBlksPerDie);
    appendLog("\r\nPhyBlksPerChip: %5d", g.PhyBlksPerChip);
    appendLog("\r\nDramPreserveGroupNum: %5d", g.DramPreserveGroupNum);
    appendLog("\r\nDramPreserveInterval: %5d", g.DramPreserveInterval);
    appendLog("\r\nGroupNum: %2d", g.GroupNum);
    appendLog("\r\nGangNum: %2d", g.GangNum);
    appendLog("\r\nBufSplitNum: %2d", g.BufSplitNum);
    appendLog("\r\npart: %2d", g.part);
    appendLog("\r\nGangSizeShift: %2d", g.GangSizeShift);
    appendLog("\r\nReplaceMode: %2d", g.ReplaceMode);
    appendLog("\r\nEraseDelay: %2d ms", g.EraseDelay);
    appendLog("%s", kRuleLine);
    appendLog("\r\n");

    // A shift the gang size cannot have (32 or more) reports a page size of 0, not a wrapped one.
    uint32_t pageSize = g.GangSizeShift < 32 ? uint32_t((uint64_t(1) << g.GangSizeShift) / 2) : 0;
    // E.g. GangSizeShift 14 gives 16384 / 2 = 8192, and word flash halves that to 4096.
    if (g.Word != 0) pageSize /= 2;
    // Only the low 16 bits are kept, e.g. 2048 blocks per chip × 4 CEs gives 8192.
    const uint16_t blocksPerPackage = uint16_t(uint32_t(slot_.blocksPerChip) * g.CEperPkg);
    env_.station.report.update([&](RunReportValues::Snapshot& values) {
        values.blocksPerPackage = blocksPerPackage;
        values.pageSize = pageSize;
        values.pagesPerBlock = g.GangNum;
    });
}

}  // namespace nalor
