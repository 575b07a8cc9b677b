/*
 * Maps erase and defect-scan progress onto one 0–100 bar. The erase type picks the range of each
 * phase. For type 0, the scan runs from 4 to 20 and the erase from 20 to 95. For type 1, the erase
 * runs from 4 to the share and the scan from the share to 95. For type 2, both phases fill 4 to
 * 95.
 */
#include "llf/StageProgress.h"

namespace nalor {

namespace {

// The percentage at which the erase-all phase hands over to the scan with erase type 1.
float EraseAllShare(uint32_t buildOdbt) { return buildOdbt == 2 ? 66.0f : 24.0f; }

}  // namespace

float ProgressRatio(uint32_t done, uint32_t total) {
    if (total == 0) return 0.0f;
    return float(done) / float(total);
}

int EraseProgressPercent(uint32_t eraseType, uint32_t buildOdbt, float ratio) {
    switch (eraseType) {
    case 0: return 20 + int(ratio * 75.0f);
    // With BUILD_ODBT 2 and ratio 0.5, this gives 4 + int(0.5 × 62) = 35.
    case 1: return 4 + int(ratio * (EraseAllShare(buildOdbt) - 4.0f));
    case 2: return 4 + int(ratio * 91.0f);
    default: return kNoProgress;
    }
}

int ScanProgressPercent(uint32_t eraseType, uint32_t buildOdbt, float ratio) {
    switch (eraseType) {
    case 0: return 4 + int(ratio * 16.0f);
    case 1: {
        const float share = EraseAllShare(buildOdbt);
        // Each term is cut separately. With share 66 and ratio 0.5, this gives 66 + int(14.5) =
        // 80.
        return int(share) + int((95.0f - share) * ratio);
    }
    case 2: return 4 + int(ratio * 91.0f);
    default: return kNoProgress;
    }
}

float ScanRatio(const FlashGeometry& geometry, uint32_t be, uint32_t x, uint32_t chunkStart) {
    const uint32_t positions = geometry.Word ? 2u : 1u;
    // Without Word there is one position per chip, and x counts two per position, so x is halved.
    const uint32_t index = geometry.Word ? x : x >> 1;
    // A chunk's position counts whole BE passes first, then CE positions, then blocks. Example:
    // Chip 2, Word set, PhyBlksPerChip 1000, BENum 4, with be 1, x 3 and chunkStart 200. Then done
    // is (4 + 3) × 1000 + 200 = 7200, total is 16000, and the ratio is 0.45.
    const uint32_t done = (be * geometry.Chip * positions + index) * geometry.PhyBlksPerChip + chunkStart;
    const uint32_t total = uint32_t(geometry.BENum) * geometry.Chip * positions * geometry.PhyBlksPerChip;
    return ProgressRatio(done, total);
}

}  // namespace nalor
