#pragma once
// The DRAM parameter file's keywords (13 rows, no geometry codes).
#include <span>

#include "config/ParamKeyword.h"

namespace nalor {

inline constexpr size_t kDramKeywordCount = 13;
inline constexpr size_t kDramUniqueOffset = 0x3F2;  // DRAM_INI_UNIQUE
inline constexpr size_t kDramSizeOffset = 0x3F4;    // DRAM_ACTUAL_SIZE, in MB

std::span<const ParamKeyword> DramKeywordTable();

}  // namespace nalor
