#pragma once
// The firmware's per-CE tables in controller memory, one 32-bit entry per BE and x at
// index BE * 32 + x.
#include <cstdint>

namespace nalor {

// Low 16 bits: the CE's ODBT block.
inline constexpr uint32_t kOdbtBlockTable = 0x80080000;
// 0 while the CE's ODBT is not built, else its number of defect blocks plus 1.
inline constexpr uint32_t kDefectCountTable = 0x80080100;

}  // namespace nalor
