#pragma once
// The stage of a run, named from the progress its LLF has reported: the progress points mark
// the ends of the stages, so the percentage last shown tells which stage runs now.
#include <string>

namespace nalor {

// "starting" before the first progress point, then "RAM code check", "LLF code load",
// "DRAM and SRAM test", "flash identification", "erase and defect scan", "defect count",
// "system area", "finishing".
const char* StageName(int progressPercent, bool started);

}  // namespace nalor
