#pragma once
// The erase-count table as the drive keeps it (a row of little-endian 16-bit counts per bank)
// and the "Erase Count" list lines.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/FlashTableShape.h"

namespace nalor {

// Bytes per bank row: 2 × groups rounded up to a multiple of 8.
uint32_t EraseRowStride(uint32_t groups);
// Sectors of the table worth reading: ⌈length / 512⌉, but no more than the listed banks' rows.
uint32_t EraseTableSectors(const FlashTableShape& shape, uint32_t lengthBytes);
// The count of bank at group; 0 beyond the table's end.
uint16_t EraseCountAt(std::span<const uint8_t> table, uint32_t groups, uint32_t bank, uint32_t group);

// The header line and one line per row (every group planeFactor times), as the page lists them.
std::vector<std::string> EraseCountLines(const FlashTableShape& shape, std::span<const uint8_t> table);

}  // namespace nalor
