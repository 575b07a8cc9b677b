#pragma once
// The S block, code group and parameter group saves: their sizes and file names.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/ToolContext.h"

namespace nalor {

// The name with ".txt" or ".bin" appended when its last path component has no extension.
std::string WithDefaultExtension(const std::string& path, SaveKind kind);

// The code group's sector count for a ROM version: 266 or 458.
uint16_t CodeGroupSectors(uint32_t romVersion);

// The parameter group's sector count from the word-reversed S block; nullopt when its sector
// size field (offset 264) is not 9 to 24.
std::optional<uint16_t> ParamGroupSectors(const std::array<uint8_t, 1024>& sBlock);

}  // namespace nalor
