#pragma once
// What the ODBT tools share besides the drive steps: which chips they visit, the block ranges of
// a chip, the package files in the working folder ("ODBT_BE%d_PKG%d.bin", one 1024-byte table
// per chip), and the table texts they list.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/FlashGeometry.h"
#include "tools/ToolContext.h"
#include "tools/ToolSteps.h"

namespace nalor {

inline constexpr size_t kOdbtTableWords = 512;
// Entries a table can hold after its count word; counts beyond it are not trusted.
inline constexpr uint16_t kOdbtTableEntries = 511;

struct OdbtChip {
    int be = 0;
    int chip = 0;  // 2 * CE + channel
};

// BE 0 .. BEs - 1, chip 0 .. 2 * CEs - 1 stepping 1 in word mode and 2 otherwise; limited to the
// rows and columns the ODBT block table has.
std::vector<OdbtChip> OdbtChips(const FlashGeometry& geometry);

// The report left a geometry with chips and blocks to work on; otherwise a line saying so and
// false (a report whose geometry read failed leaves the record zeroed).
bool RequireOdbtGeometry(ToolLines& lines, const FlashGeometry& geometry);

// [first, end) block ranges: the whole chip, or the first and the last die when a chip has more
// dies than the two ranges cover.
using BlockRange = std::pair<uint32_t, uint32_t>;
std::vector<BlockRange> ChipBlockRanges(const FlashGeometry& geometry);

struct OdbtToolFile {
    std::string path;     // folder joined with "ODBT_BE%d_PKG%d.bin"
    uint32_t offset = 0;  // byte offset of the chip's table
};
// The chip's package file in folder (empty: the current directory).
OdbtToolFile OdbtToolFileOf(const std::string& folder, const FlashGeometry& geometry, const OdbtChip& chip);
// How many package files the chip loop touches.
int OdbtToolFileCount(const std::string& folder, const FlashGeometry& geometry);

// Writes the table at the chip's offset, opening the file in place or creating it.
bool WriteOdbtToolFile(const OdbtToolFile& file, const OdbtTable& table);
enum class OdbtFileRead { Ok, CannotOpen, Short };
OdbtFileRead ReadOdbtToolFile(const OdbtToolFile& file, OdbtTable& table);

uint16_t TableWord(const OdbtTable& table, size_t index);
void SetTableWord(OdbtTable& table, size_t index, uint16_t value);
// Word 0, but never more than the table holds.
uint16_t TableCount(const OdbtTable& table);

// Counts the entries from word 1 up to the first 0xFFFF (at most 511) into word 0.
void CountDefectList(OdbtTable& table);

// The same when the count words and the counted entries are equal; words beyond them may differ.
bool SameOdbtTables(const OdbtTable& flash, const OdbtTable& file);

// "    (%2d) block=0x%04X(%d)\n" per entry.
std::vector<std::string> DefectEntryLines(const OdbtTable& table);
// title followed by " 0x%04X," per entry, the last comma removed, and "\n".
std::string OdbtContentLine(const char* title, const OdbtTable& table);

}  // namespace nalor
