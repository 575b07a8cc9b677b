/*
 * Judges one CE's defect count. Defects up to the blocks above each die's largest power of two
 * pass outright. The rest are compared with kDefectRatioLimit as a share of all the CE's blocks.
 */
#include "llf/DefectRatio.h"

#include <bit>

namespace nalor {

DefectRatioVerdict CheckDefectRatio(uint16_t defectCount, uint16_t phyBlksPerDie, uint8_t dieLimit) {
    DefectRatioVerdict verdict;
    verdict.counted = defectCount;
    if (phyBlksPerDie == 0 || dieLimit == 0) return verdict;

    const uint16_t powerOfTwo = std::bit_floor(phyBlksPerDie);
    // E.g. 1100 blocks per die and 2 dies: bit_floor gives 1024, so 76 × 2 = 152 spare blocks.
    const uint16_t extra = uint16_t((phyBlksPerDie - powerOfTwo) * dieLimit);
    if (extra != 0) {
        if (defectCount < extra) {
            verdict.pass = true;
            return verdict;
        }
        verdict.counted = uint16_t(defectCount - extra);
    }
    const uint32_t blocks = uint32_t(phyBlksPerDie) * dieLimit;
    const float ratio = float(double(verdict.counted) / double(blocks));
    verdict.pass = double(ratio) < kDefectRatioLimit;
    return verdict;
}

}  // namespace nalor
