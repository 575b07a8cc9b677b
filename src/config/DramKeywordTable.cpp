/*
 * Holds the DRAM parameter file's keywords as one constant table and hands it out as a read-only
 * span over static storage, so callers can keep the span for the whole run.
 */
#include "config/DramKeywordTable.h"

#include <array>

namespace nalor {

namespace {

// The third fields of the first two rows equal kDramUniqueOffset and kDramSizeOffset from the
// header, so changing either row means changing those constants too.
constexpr std::array<ParamKeyword, kDramKeywordCount> kRows{{
    {"DRAM_INI_UNIQUE", 0, 0x3F2, 2},
    {"DRAM_ACTUAL_SIZE", 0, 0x3F4, 1},
    {"DRAM_Ctrl_008", 0, 0x3F5, 1},
    {"DRAM_Ctrl_040", 0, 0x3F6, 1},
    {"DRAM_Ctrl_05C", 0, 0x3F7, 1},
    {"DRAM_Ctrl_06C", 0, 0x3F8, 1},
    {"DRAM_Ctrl_440", 0, 0x3F9, 1},
    {"DRAM_Ctrl_4DC", 0, 0x3FA, 1},
    {"DRAM_Ctrl_4E4", 0, 0x3FB, 1},
    {"DRAM_Ctrl_51C", 0, 0x3FC, 1},
    {"DRAM_Ctrl_524", 0, 0x3FD, 1},
    {"DRAM_Ctrl_5C0", 0, 0x3FE, 1},
    {"DRAM_Ctrl_640", 0, 0x3FF, 1},
}};

}  // namespace

std::span<const ParamKeyword> DramKeywordTable() { return kRows; }

}  // namespace nalor
