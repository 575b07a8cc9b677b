#pragma once
// The defect ratio check of one CE. Blocks above the largest power of two of a die are spare:
// that many defects per CE pass at once, and they are not counted against the rest.
#include <cstdint>

namespace nalor {

inline constexpr double kDefectRatioLimit = 0.03;

struct DefectRatioVerdict {
    bool pass = false;
    uint16_t counted = 0;  // the defect count after subtracting the spare blocks (as it goes into errorLocation)
};

// defectCount is the CE's defect count table entry. The ratio is rounded to single precision
// before it is compared, so a ratio of exactly 3 % passes. A die size or die count of 0 fails.
DefectRatioVerdict CheckDefectRatio(uint16_t defectCount, uint16_t phyBlksPerDie, uint8_t dieLimit);

}  // namespace nalor
