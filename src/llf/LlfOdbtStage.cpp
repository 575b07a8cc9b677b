// Stage 5 of the LLF run: erase all (erase type 1), find or place every CE's ODBT, record the
// defects of CEs whose ODBT is not built, save the ODBT files, erase the user blocks (erase
// type 0) and count the defects. The erase and defect parts live in LlfOdbtErase.cpp and
// LlfOdbtDefects.cpp.
#include <filesystem>

#include "llf/LlfRun.h"
#include "llf/Mailbox.h"
#include "llf/OdbtFiles.h"
#include "transport/ResultCodes.h"
#include "transport/FirmwareMemory.h"

namespace nalor {

namespace {

// odbtStage runs its steps in order and stops at the first one that returns false; the outcomes of
// the file save and the parameter-block send are not checked. The ODBT search walks all CEs with a
// retry level that starts at 3. Each pass resends the parameter block and clears the shared tag. A
// CE that reports the retry status restarts the whole pass one level lower. For each CE the
// firmware searches the top 64 blocks; if it reports no ODBT, a place step is sent instead, and
// otherwise the ODBT is read and its tag must match the tag of the first CE read in the pass.
constexpr uint8_t kStepSearchOdbt = 0x15;
constexpr uint8_t kStepPlaceOdbt = 0x16;
constexpr uint8_t kStepReadOdbt = 0x17;
constexpr uint32_t kOdbtWindow = 64;  // the ODBT lies in the top 64 blocks of a CE
constexpr uint32_t kFirstRetryLevel = 3;
constexpr uint16_t kOdbtStatusRetry = 0x28;

}  // namespace

bool LlfRun::odbtStage() {
    // A self-test run never erases; the shared configuration keeps its ERASE_TYPE.
    eraseType_ = (config_.testMode & 1u) ? 2u : config_.eraseType;

    if (eraseType_ == 1 && !eraseAllGroups()) return false;
    if (!searchOdbt()) return false;
    if (!recordDefects()) return false;
    // Files are saved only when askSerial is set, and only after the defects are recorded.
    if (config_.askSerial != 0) saveOdbtFiles();
    // The parameter block goes out again with the retry level the search ended on.
    sendParamBlock(retryLevel_, true);
    if (eraseType_ == 0 && !eraseUserBlocks()) return false;
    return countDefects();
}

// An abort counts only when the station flag is exactly 1.
bool LlfRun::abortRequested() const { return env_.station.abortRequest.load() == 1; }

bool LlfRun::readCeTable(uint32_t table, uint32_t be, uint32_t x, uint32_t& value) {
    // The entry address is table + 4 × (BE × 32 + x), so BE 1, x 3 reads table + 0x8C.
    return ReadFwDword(transport_, slot_, table + 4 * (be * 32 + x), value) == kFwOk;
}

bool LlfRun::searchOdbt() {
    appendLog("\r\n >>> Search ODBT<<<");
    // A pass asks for another only while the level is at least 1, so the passes run at levels 3,
    // 2, 1 and 0 at most.
    retryLevel_ = kFirstRetryLevel;
    for (;;) {
        sendParamBlock(retryLevel_, true);
        // Cleared per pass, so the first CE read in each pass sets the tag again.
        odbtTag_ = 0;
        bool again = false;
        if (!searchOdbtPass(again)) return false;
        if (!again) return true;
        --retryLevel_;
    }
}

bool LlfRun::searchOdbtPass(bool& again) {
    for (uint32_t be = 0; be < geometry_.BENum && be < kMaxBe; ++be) {
        for (uint32_t x = 0; x < ceLimit() && x < kMaxCePositions; x += ceStep()) {
            if (!findOrPlaceOdbt(be, x, again)) return false;
            // A retry request drops the rest of the pass at once.
            if (again) return true;
        }
    }
    return true;
}

bool LlfRun::findOrPlaceOdbt(uint32_t be, uint32_t x, bool& again) {
    const uint32_t location = CeLocation(be, x);
    // Mailbox word 1 holds the window size 64 in the high half and the chip's block count in the
    // low half, so 4096 blocks give 0x00401000.
    const uint32_t window = kOdbtWindow << 16 | geometry_.PhyBlksPerChip;
    // PhyBlksPerChip - 64, for example 4032 for 4096 blocks. A result equal to it means no ODBT
    // was found, or at the place step that no good block was left.
    const uint16_t none = uint16_t(geometry_.PhyBlksPerChip - kOdbtWindow);
    uint32_t result = 0;

    if (!WriteMailbox(transport_, slot_, 1, window)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[1] Failed!!\n");
        return failAt(kErrOdbtSearch, location);
    }
    if (!WriteStepWord(transport_, slot_, StepWord(kStepSearchOdbt, be, x))) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x15 Failed!!\n");
        return failAt(kErrOdbtSearch, location);
    }
    if (!PollResult(transport_, slot_, result)) {
        NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!!\n");
        return failAt(kErrOdbtSearch, location);
    }

    // Only the low 16 bits of the result are the block.
    const uint16_t block = uint16_t(result);
    if (block == none) {
        appendLog("\r\nBE_%u, CH_%u, CE_%u ===> ODBT not Exist", be, x & 1, x >> 1);
        if (!WriteMailbox(transport_, slot_, 1, window)) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[1] Failed!!\n");
            return failAt(kErrNoOdbtBlock, location);
        }
        if (!WriteStepWord(transport_, slot_, StepWord(kStepPlaceOdbt, be, x))) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x16 Failed!!\n");
            return failAt(kErrNoOdbtBlock, location);
        }
        if (!PollResult(transport_, slot_, result)) {
            NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!!\n");
            return failAt(kErrNoOdbtBlock, location);
        }
        if (uint16_t(result) == none) {
            appendLog("\r\n ### Err Code: 0x%02X, BE_%u, CH_%u, CE_%u no Good Block Place the ODBT", kErrNoOdbtBlock,
                      be, x & 1, x >> 1);
            return failAt(kErrNoOdbtBlock, location);
        }
        // A placed ODBT is stored in both geometry_ and the slot but is not read back, so it
        // neither sets nor checks the tag.
        geometry_.OdbtBlock[be][x] = uint16_t(result);
        slot_.odbtBlocks[be][x] = uint16_t(result);
        return true;
    }

    appendLog("\r\nBE_%u, CH_%u, CE_%u :BLOCK: 0x%04X ===> ODBT Exist", be, x & 1, x >> 1, unsigned(block));
    geometry_.OdbtBlock[be][x] = block;
    slot_.odbtBlocks[be][x] = block;
    // For the read step, mailbox word 1 carries the found block, and after the poll mailbox word 2
    // holds the tag in its low half.
    if (!WriteMailbox(transport_, slot_, 1, block)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[1] Failed!!\n");
        return fail(kErrOdbtRead);
    }
    if (!WriteStepWord(transport_, slot_, StepWord(kStepReadOdbt, be, x))) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x17 Failed!!\n");
        return fail(kErrOdbtRead);
    }
    uint32_t tagWord = 0;
    if (!PollResult(transport_, slot_, result) || !ReadMailbox(transport_, slot_, 2, tagWord))
        return fail(kErrOdbtRead);

    const uint16_t status = uint16_t(result);
    // Status 0: the first good read in a pass sets odbtTag_, and any later CE with a different tag
    // fails.
    if (status == 0) {
        const uint16_t tag = uint16_t(tagWord);
        if (odbtTag_ == 0) {
            odbtTag_ = tag;
        } else if (tag != odbtTag_) {
            NALOR_TRACE(transport_.trace, "%sODBT tag 0x%04X of BE %u, x %u differs from 0x%04X\n", kTracePrefix,
                        unsigned(tag), be, x, unsigned(odbtTag_));
            return failAt(kErrOdbtRead, location);
        }
        return true;
    }
    // Status 0x28 asks for a retry only while the level is at least 1. At level 0 it fails like
    // any other nonzero status.
    if (status == kOdbtStatusRetry && retryLevel_ >= 1) {
        again = true;
        return true;
    }
    return failAt(kErrOdbtStatus, location);
}

void LlfRun::saveOdbtFiles() {
    // The folder is the ODBT base folder, else the station folder, else the current directory,
    // else "." when that cannot be read.
    std::string base = odbtBaseFolder_.empty() ? env_.station.stationFolder : odbtBaseFolder_;
    if (base.empty()) {
        std::error_code error;
        base = std::filesystem::current_path(error).string();
        if (error) base = ".";
    }
    // The save never decides the run: keep the run's code whatever its transfers left behind.
    const int32_t code = slot_.errorCode;
    // A return of 0 from SaveOdbts is only traced, and the stage goes on.
    if (SaveOdbts(transport_, slot_, config_, geometry_, base) == 0)
        NALOR_TRACE(transport_.trace, "%sODBT files not completely saved\n", kTracePrefix);
    slot_.errorCode = code;
}

}  // namespace nalor
