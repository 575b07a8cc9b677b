// Stage 5, erase: all groups before the ODBT search (erase type 1), and the user blocks below
// every CE's ODBT after defect recording (erase type 0). Erase steps are sent without a poll.
#include <algorithm>

#include "llf/LlfOdbtTables.h"
#include "llf/LlfRun.h"
#include "llf/Mailbox.h"
#include "transport/ResultCodes.h"
#include "llf/StageProgress.h"

namespace nalor {

namespace {

// Erases blocks by sending firmware steps without waiting for a result. Each chunk writes its
// count and start to mailbox word 1 and then writes the step word. eraseAllGroups sends every
// group through eraseGroupRange. eraseUserBlocks first reads every CE's ODBT block and erases the
// group range common to all CEs below the lowest one. It then erases each CE from there up to its
// own ODBT with a per-CE step. Plane mode 2 picks the two-plane steps and halves block numbers,
// and DieLimit 2 splits each CE's range around the second die.
constexpr uint32_t kStepEraseGroupsTwoPlane = 0x45;
constexpr uint32_t kStepEraseGroupsOnePlane = 0x49;
constexpr uint8_t kStepEraseCeTwoPlane = 0x46;
constexpr uint8_t kStepEraseCeOnePlane = 0x11;
// Group erases go 20 groups per step and per-CE erases 256 blocks per step, so 50 groups go as 20,
// 20 and 10.
constexpr uint32_t kGroupChunk = 20;
constexpr uint32_t kCeChunk = 256;

// Keeps a computed block inside 0..0xFFFF, so a negative value such as -12 becomes 0 and gives an
// empty range.
uint32_t ClampBlock(int64_t block) { return uint32_t(std::clamp<int64_t>(block, 0, 0xFFFF)); }

}  // namespace

// Reports only when EraseProgressPercent gives something other than kNoProgress.
void LlfRun::eraseProgress(uint32_t done, uint32_t total) {
    const int percent = EraseProgressPercent(eraseType_, config_.buildOdbt, ProgressRatio(done, total));
    if (percent != kNoProgress) progress(percent);
}

bool LlfRun::eraseAllGroups() {
    appendLog("\r\nErase ALL..............");
    return eraseGroupRange(geometry_.GroupsPerPlaneDie, false);
}

bool LlfRun::eraseGroupRange(uint32_t groupCount, bool userBlocks) {
    // The erase delay goes in the high half of the step word, above the step number in the low
    // half.
    const uint32_t step = config_.planeMode == 2 ? kStepEraseGroupsTwoPlane : kStepEraseGroupsOnePlane;
    const uint32_t stepWord = uint32_t(geometry_.EraseDelay) << 16 | step;
    for (uint32_t start = 0; start < groupCount;) {
        // Only the user-block erase checks for an abort, once before each chunk.
        if (userBlocks && abortRequested()) return fail(kErrAborted);
        const uint32_t count = std::min(kGroupChunk, groupCount - start);
        if (!WriteMailbox(transport_, slot_, 1, count << 16 | start)) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[1] Failed!!\n");
            return fail(kErrErase);
        }
        if (!WriteStepWord(transport_, slot_, stepWord)) {
            if (userBlocks) {
                appendLog("\r\n ### Err Code: 0x%02X, Erase Start Group: %u, Range : %u\r\n", kErrErase, start, count);
                NALOR_TRACE(transport_.trace, "\r\n ### Err Code: 0x%02X, Erase Start Group: %u, Range : %u\r\n",
                            kErrErase, start, count);
            } else {
                appendLog("\r\n ### Err Code: 0x%02X, Erase Start Group: %u Range : %u\r\n", kErrErase, start, count);
                NALOR_TRACE(transport_.trace, "\r\n ### Err Code: 0x%02X, Erase Start Group: %u Range : %u\r\n",
                            kErrErase, start, count);
            }
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x45 Failed!!\n");
            return fail(kErrErase);
        }
        // Progress counts the groups sent so far, for example 40 of 50 after the second chunk.
        eraseProgress(start + count, groupCount);
        start += count;
    }
    return true;
}

bool LlfRun::eraseUserBlocks() {
    appendLog("\r\n>>>Erase User Block<<<");
    const bool twoPlanes = config_.planeMode == 2;
    const bool twoDies = geometry_.DieLimit == 2;

    // Starts at 0xFFFF so the minimum over all CEs is the lowest ODBT block.
    uint32_t lowest = 0xFFFF;
    for (uint32_t be = 0; be < geometry_.BENum && be < kMaxBe; ++be) {
        for (uint32_t x = 0; x < ceLimit() && x < kMaxCePositions; x += ceStep()) {
            uint32_t entry = 0;
            if (!readCeTable(kOdbtBlockTable, be, x, entry)) {
                NALOR_TRACE(transport_.trace, "Read addrODBT Failed!!\n");
                return fail(kErrFwRead);
            }
            lowest = std::min(lowest, entry & 0xFFFF);
        }
    }

    // G: where the second die starts. A negative range (an ODBT below it) erases nothing.
    const int64_t secondDie = int64_t(geometry_.PhyBlksPerChip) - geometry_.PhyBlksPerDie;
    // Example with two dies and two planes: lowest 5000, PhyBlksPerChip 8192 and PhyBlksPerDie
    // 4096 give secondDie 4096 and common (5000 - 4096) / 2 = 452 groups.
    int64_t common = lowest;
    if (twoDies) common -= secondDie;
    if (twoPlanes) common /= 2;
    const uint32_t groups = ClampBlock(common);

    // With groups 0 this logs 0 ~ -1, and eraseGroupRange sends nothing.
    appendLog("\r\n  + Erase Group Range (%d ~ %d)", 0, int(groups) - 1);
    if (!eraseGroupRange(groups, true)) return false;

    // Above the common range, every CE up to its own ODBT. More than two dies are erased as one
    // range, like one die: nothing below the ODBT is left unerased.
    const uint8_t step = twoPlanes ? kStepEraseCeTwoPlane : kStepEraseCeOnePlane;
    for (uint32_t be = 0; be < geometry_.BENum && be < kMaxBe; ++be) {
        for (uint32_t x = 0; x < ceLimit() && x < kMaxCePositions; x += ceStep()) {
            uint32_t entry = 0;
            if (!readCeTable(kOdbtBlockTable, be, x, entry)) {
                NALOR_TRACE(transport_.trace, "Read addrODBT Failed!!\n");
                // A failed read reports kErrFwRead in two-plane mode and kErrErase in one-plane
                // mode.
                return fail(twoPlanes ? kErrFwRead : kErrErase);
            }
            // The CE's own ODBT block, halved in two-plane mode, is the exclusive end of its
            // range.
            const uint32_t top = twoPlanes ? (entry & 0xFFFF) / 2 : entry & 0xFFFF;
            if (!twoDies) {
                // With one die, the CE is erased from the common group count up to its top.
                if (!eraseCeRange(be, x, groups, top, step)) return false;
                continue;
            }
            // With two dies, the first range runs from groups to the end of the first die and the
            // second from groups past the second die's start up to top. In the example above, a CE
            // with ODBT 6000 erases 452..2048 and 2500..3000.
            const int64_t dieEnd = twoPlanes ? geometry_.PhyBlksPerDie / 2 : geometry_.PhyBlksPerDie;
            const int64_t secondStart = groups + (twoPlanes ? secondDie / 2 : secondDie);
            if (!eraseCeRange(be, x, groups, ClampBlock(dieEnd), step)) return false;
            if (!eraseCeRange(be, x, ClampBlock(secondStart), top, step)) return false;
        }
    }
    return true;
}

// The range is empty when start is at or above end, so a range clamped to 0 sends nothing. Each
// step carries StepWord with BE and x.
bool LlfRun::eraseCeRange(uint32_t be, uint32_t x, uint32_t start, uint32_t end, uint8_t step) {
    for (uint32_t first = start; first < end;) {
        const uint32_t count = std::min(kCeChunk, end - first);
        if (!WriteMailbox(transport_, slot_, 1, count << 16 | first)) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[1] Failed!!\n");
            return fail(kErrErase);
        }
        if (!WriteStepWord(transport_, slot_, StepWord(step, be, x))) {
            NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x%02X Failed!!\n", unsigned(step));
            return fail(kErrErase);
        }
        first += count;
    }
    return true;
}

}  // namespace nalor
