#pragma once
// The flash parameter file's keywords, in file-format order (366 rows).
#include <span>

#include "config/ParamKeyword.h"

namespace nalor {

inline constexpr size_t kFlashKeywordCount = 366;

std::span<const ParamKeyword> FlashKeywordTable();

}  // namespace nalor
