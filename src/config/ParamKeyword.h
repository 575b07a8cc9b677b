#pragma once
// One row of a parameter-file keyword table: where a keyword's value goes in the parameter
// block and, for flash keywords, which flash geometry field it also sets.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nalor {

inline constexpr int kNoOffset = -1;  // geometry-only keyword: nothing is stored in the block
inline constexpr size_t kMaxKeywordLength = 31;

struct ParamKeyword {
    std::string_view name;
    uint8_t geometryCode;  // 0 = none, 1 to 22 (see GeometryList.h)
    int offset;            // image offset or kNoOffset
    uint8_t width;         // 1, 2 or 4 bytes
};

}  // namespace nalor
