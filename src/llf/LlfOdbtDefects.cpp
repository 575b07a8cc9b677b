// Stage 5, defects: recording the defect blocks of CEs without a built ODBT, the ratio check
// and the final defect count.
#include <algorithm>
#include <limits>

#include "llf/DefectRatio.h"
#include "llf/LlfOdbtTables.h"
#include "llf/LlfRun.h"
#include "llf/Mailbox.h"
#include "transport/ResultCodes.h"
#include "llf/StageProgress.h"

namespace nalor {

namespace {

// Makes sure every CE has a defect count. A CE whose defect-count table entry is nonzero only has
// its ratio checked. A CE whose entry is zero is scanned in chunks, ratio-checked and then has its
// ODBT rebuilt at the block read from the ODBT table. Each firmware exchange writes mailbox word 1
// with a count and a start, then the step word, then polls for a result. scanDefects leaves the
// count in geometry_.DefectCount, where checkDefectRatio reads it. countDefects reads the table
// again later and sums the per-CE counts into slot_.totalDefects.
constexpr uint32_t kStepOpenScan = 0x12;
constexpr uint32_t kStepCloseScan = 0x13;
constexpr uint8_t kStepScan = 0x18;
constexpr uint8_t kStepRebuildOdbt = 0x19;
// At most 64 blocks go to the firmware per scan step, so a range of 150 blocks goes out as 64, 64
// and 22.
constexpr uint32_t kScanChunk = 64;
constexpr uint32_t kScanMarks = 1u << 24;  // BUILD_ODBT 2
// Goes into the high half of the error location when the scan's step-word write fails. This tells
// it apart from a status failure, which ORs in the high half of the firmware result instead.
constexpr uint32_t kStepWordFailedLocation = 0x0200u << 16;

}  // namespace

// Stops at the first CE that fails. BE is bounded by both geometry_.BENum and kMaxBe, and x by
// both ceLimit() and kMaxCePositions, stepping by ceStep(); every per-CE walk in these files has
// this shape.
bool LlfRun::recordDefects() {
    appendLog("\r\n>>>Record & Program Defect Block<<<");
    for (uint32_t be = 0; be < geometry_.BENum && be < kMaxBe; ++be) {
        for (uint32_t x = 0; x < ceLimit() && x < kMaxCePositions; x += ceStep()) {
            if (!recordDefectsOfCe(be, x)) return false;
        }
    }
    return true;
}

// A nonzero defect-count entry means the ODBT is built. The raw entry goes into DefectCount and
// only the ratio is checked.
bool LlfRun::recordDefectsOfCe(uint32_t be, uint32_t x) {
    const uint32_t location = CeLocation(be, x);
    // An abort is honoured only here, before any firmware step for the CE.
    if (abortRequested()) return fail(kErrAborted);

    uint32_t defects = 0;
    if (!readCeTable(kDefectCountTable, be, x, defects)) {
        NALOR_TRACE(transport_.trace, "Read addrDefectCnt Failed!!\n");
        return failAt(kErrFwRead, location);
    }
    if (defects != 0) {
        geometry_.DefectCount[be][x] = uint16_t(defects);
        return checkDefectRatio(be, x);
    }

    appendLog("\r\n  + ODBT is not Built, Try to Build it...");
    uint32_t odbtEntry = 0;
    // The ODBT block is read before the scan so rebuildOdbt can log it at the end.
    if (!readCeTable(kOdbtBlockTable, be, x, odbtEntry)) {
        NALOR_TRACE(transport_.trace, "Read ODBTblk Failed!!\n");
        return failAt(kErrFwRead, location);
    }
    // With buildOdbt 2 the scan is bracketed by kStepOpenScan before it and kStepCloseScan after
    // it, and each scan step also carries kScanMarks.
    const bool marks = config_.buildOdbt == 2;
    if (marks && !WriteStepWord(transport_, slot_, kStepOpenScan)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x12 Failed!!\n");
        return failAt(kErrStep12, location);
    }

    const uint32_t perDie = geometry_.PhyBlksPerDie;
    const uint32_t perChip = geometry_.PhyBlksPerChip;
    // One die, or a chip exactly two dies large, is scanned as 0..perChip. Otherwise the first die
    // and the last die's worth of blocks are scanned and the middle is skipped: perDie 1024 and
    // perChip 4096 scan 0..1024 and then 3072..4096.
    if (geometry_.DieLimit == 1 || 2 * perDie == perChip) {
        if (!scanDefects(be, x, 0, perChip)) return false;
    } else {
        if (!scanDefects(be, x, 0, perDie)) return false;
        // The guard keeps the subtraction from wrapping when perChip is not above perDie; in that
        // case the second range starts at 0.
        if (!scanDefects(be, x, perChip > perDie ? perChip - perDie : 0, perChip)) return false;
    }

    // The ratio is checked before the close step, so a failing ratio returns before kStepCloseScan
    // is written.
    if (!checkDefectRatio(be, x)) return false;
    if (marks && !WriteStepWord(transport_, slot_, kStepCloseScan)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x13 Failed!!\n");
        return fail(kErrStep13);
    }
    return rebuildOdbt(be, x, odbtEntry);
}

// Walks the half-open range [start, end) in chunks. Each chunk puts its count in the high half of
// mailbox word 1 and its start in the low half.
bool LlfRun::scanDefects(uint32_t be, uint32_t x, uint32_t start, uint32_t end) {
    const uint32_t location = CeLocation(be, x);
    // StepWord packs the step with BE and x, and the same word is sent for every chunk.
    const uint32_t stepWord = StepWord(kStepScan, be, x) | (config_.buildOdbt == 2 ? kScanMarks : 0u);
    for (uint32_t chunkStart = start; chunkStart < end;) {
        const uint32_t count = std::min(kScanChunk, end - chunkStart);
        // For example, 64 blocks from block 1024 give 0x00400400.
        if (!WriteMailbox(transport_, slot_, 1, count << 16 | chunkStart)) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[1] Failed!!\n");
            return fail(kErrDefectRatio);
        }
        if (!WriteStepWord(transport_, slot_, stepWord)) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x18 Failed!!\n");
            return failAt(kErrDefectRatio, location | kStepWordFailedLocation);
        }
        uint32_t result = 0;
        if (!PollResult(transport_, slot_, result)) {
            NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!!\n");
            return fail(kErrDefectRatio);
        }
        // The high half of each chunk's result replaces the CE's DefectCount, so the last chunk's
        // value stands. The low half is a status that must be 0.
        geometry_.DefectCount[be][x] = uint16_t(result >> 16);
        if ((result & 0xFFFF) != 0) return failAt(kErrDefectRatio, location | (result & 0xFFFF0000u));

        // When ScanProgressPercent gives kNoProgress, the chunk reports no progress.
        const int percent = ScanProgressPercent(eraseType_, config_.buildOdbt, ScanRatio(geometry_, be, x, chunkStart));
        if (percent != kNoProgress) progress(percent);
        chunkStart += count;
    }
    return true;
}

// CheckDefectRatio judges the count against PhyBlksPerDie and DieLimit. On a failure, the
// verdict's counted value goes into the high half of the error location.
bool LlfRun::checkDefectRatio(uint32_t be, uint32_t x) {
    const DefectRatioVerdict verdict =
        CheckDefectRatio(geometry_.DefectCount[be][x], geometry_.PhyBlksPerDie, geometry_.DieLimit);
    if (verdict.pass) return true;
    // The low bit of x is logged as the channel and the rest as the CE: x 5 logs CH_1, CE_2.
    appendLog("\r\n### Err:BE_%u, CH_%u, CE_%u ===> ODBT Defect Block Ratio >0.03", be, x & 1, x >> 1);
    return failAt(kErrDefectRatio, CeLocation(be, x) | uint32_t(verdict.counted) << 16);
}

// Sends kStepRebuildOdbt and takes a nonzero polled result as success. odbtEntry is used only in
// the log, printed whole as it was read from the table.
bool LlfRun::rebuildOdbt(uint32_t be, uint32_t x, uint32_t odbtEntry) {
    const uint32_t location = CeLocation(be, x);
    if (!WriteStepWord(transport_, slot_, StepWord(kStepRebuildOdbt, be, x))) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x19 Failed!!\n");
        return failAt(kErrOdbtNotRebuilt, location);
    }
    uint32_t result = 0;
    if (!PollResult(transport_, slot_, result)) {
        NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!!\n");
        return failAt(kErrOdbtNotRebuilt, location);
    }
    if (result != 0) {
        appendLog("\r\nBE_%u, CH_%u, CE_%u :BLOCK: 0x%04X ===> ODBT Rebuiled", be, x & 1, x >> 1, odbtEntry);
        return true;
    }
    appendLog("\r\n ### Err Code: 0x%02X, BE_%u, CH_%u, CE_%u :BLOCK: 0x%04X ===> ODBT not Rebuild", kErrOdbtNotRebuilt,
              be, x & 1, x >> 1, odbtEntry);
    return failAt(kErrOdbtNotRebuilt, location);
}

// Runs after the erase. It reads every CE's entry again and turns each entry into a block count.
bool LlfRun::countDefects() {
    progress(95);
    appendLog("\r\n>>>Get Defect Block Count<<<");
    // Cleared first, so a read failure leaves 0 rather than an earlier total.
    slot_.totalDefects = 0;
    int64_t total = 0;
    for (uint32_t be = 0; be < geometry_.BENum && be < kMaxBe; ++be) {
        for (uint32_t x = 0; x < ceLimit() && x < kMaxCePositions; x += ceStep()) {
            uint32_t entry = 0;
            if (!readCeTable(kDefectCountTable, be, x, entry)) {
                NALOR_TRACE(transport_.trace, "Read addrDefectCnt Failed!!\n");
                return fail(kErrFwRead);
            }
            // The entry is the count plus 1; an entry of 0 (no ODBT) counts no blocks rather than -1.
            const int64_t defects = entry == 0 ? 0 : int64_t(entry) - 1;
            appendLog("\r\nBE_%u, CH_%u, CE_%u :Defect Block Count: %lld ", be, x & 1, x >> 1,
                      static_cast<long long>(defects));
            total += defects;
        }
    }
    // The 64-bit sum is capped at the largest int32_t before it is stored, so the slot's signed
    // total cannot wrap.
    total = std::min<int64_t>(total, std::numeric_limits<int32_t>::max());
    slot_.totalDefects = int32_t(total);
    appendLog("\r\n+ Total Defect Block: %d ", slot_.totalDefects);
    return true;
}

}  // namespace nalor
