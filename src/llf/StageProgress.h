#pragma once
// The progress bar of the ODBT stage. The erase phase (erasing all groups, or the user groups)
// and the defect-scan phase share the bar; where each phase sits depends on the run's erase type
// and on BUILD_ODBT. All arithmetic is single precision and the percentages truncate, so the
// bar shows the same numbers as the production line is used to.
#include <cstdint>

#include "config/FlashGeometry.h"

namespace nalor {

// No percentage is defined for an erase type other than 0, 1 and 2.
inline constexpr int kNoProgress = -1;

// done / total in single precision; 0 when total is 0.
float ProgressRatio(uint32_t done, uint32_t total);

// Percent for an erase chunk, or kNoProgress.
int EraseProgressPercent(uint32_t eraseType, uint32_t buildOdbt, float ratio);
// Percent for a defect-scan chunk, or kNoProgress.
int ScanProgressPercent(uint32_t eraseType, uint32_t buildOdbt, float ratio);

// Where a scan chunk that starts at block chunkStart of CE position x on BE be lies among all
// blocks the scan covers.
float ScanRatio(const FlashGeometry& geometry, uint32_t be, uint32_t x, uint32_t chunkStart);

}  // namespace nalor
