/*
 * Maps the last progress percentage to a stage by range: 0 to 3 each name one stage, 4 to 94 are
 * the erase and defect scan (50 gives that), 95 is the defect count, 96 to 99 the system area, and
 * 100 or more finishing.
 */
#include "station/StageNames.h"

namespace nalor {

const char* StageName(int progressPercent, bool started) {
    if (!started || progressPercent < 0) return "starting";
    if (progressPercent == 0) return "RAM code check";
    if (progressPercent == 1) return "LLF code load";
    if (progressPercent == 2) return "DRAM and SRAM test";
    if (progressPercent == 3) return "flash identification";
    if (progressPercent < 95) return "erase and defect scan";
    if (progressPercent == 95) return "defect count";
    if (progressPercent < 100) return "system area";
    return "finishing";
}

}  // namespace nalor
