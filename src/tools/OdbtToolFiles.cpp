/*
 * Helpers shared by the ODBT tools. They give the (BE, chip) pairs each tool visits and the block
 * ranges scanned per chip. They give the package-file path and offset of a chip's table, read and
 * write that table, and offer a big-endian word view of a table for counts and printed lines.
 * TableWord bounds every index, and TableCount caps word 0 at 511, so the listing and comparison
 * helpers stay inside the table.
 */
#include "tools/OdbtToolFiles.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "llf/OdbtFiles.h"
#include "platform/Bytes.h"
#include "platform/PathJoin.h"
#include "tools/OdbtText.h"

namespace nalor {

namespace {

// Deleter that closes the FILE opened in ReadOdbtToolFile on every return path.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::vector<OdbtChip> OdbtChips(const FlashGeometry& geometry) {
    std::vector<OdbtChip> chips;
    const int bes = std::min<int>(geometry.BENum, int(kMaxBe));
    // Both loops are clamped to kMaxBe and kMaxCePositions. Outside word mode only even chips are
    // visited: Chip=4 gives chips 0, 2, 4 and 6.
    const int chipEnd = std::min<int>(2 * geometry.Chip, int(kMaxCePositions));
    const int step = geometry.Word ? 1 : 2;
    for (int be = 0; be < bes; ++be) {
        for (int chip = 0; chip < chipEnd; chip += step) chips.push_back({be, chip});
    }
    return chips;
}

bool RequireOdbtGeometry(ToolLines& lines, const FlashGeometry& geometry) {
    // A zero in any of these three fields is taken as a failed geometry read.
    if (geometry.BENum != 0 && geometry.Chip != 0 && geometry.PhyBlksPerChip != 0) return true;
    lines.add("No flash geometry was read from the drive, nothing done. Check the drive and run the tool again.\n");
    return false;
}

std::vector<BlockRange> ChipBlockRanges(const FlashGeometry& geometry) {
    const uint32_t perChip = geometry.PhyBlksPerChip;
    const uint32_t perDie = geometry.PhyBlksPerDie;
    // Ranges that would be empty or overlap fall back to the whole chip.
    if (geometry.DieLimit <= 1 || perDie == 0 || perDie * 2 >= perChip) return {{0, perChip}};
    // Example with 4096 blocks per chip, 1024 per die and 4 dies: the ranges are {0,1024} and
    // {3072,4096}, the first and last die.
    return {{0, perDie}, {perChip - perDie, perChip}};
}

OdbtToolFile OdbtToolFileOf(const std::string& folder, const FlashGeometry& geometry, const OdbtChip& chip) {
    // OdbtPlace gives the package, which names the file, and the slot, which times the image size
    // becomes the byte offset.
    const OdbtFilePlace place = OdbtPlace(geometry, uint32_t(chip.chip));
    return {JoinPath(folder, OdbtText("ODBT_BE%d_PKG%u.bin", chip.be, place.package)),
            place.slot * uint32_t(kOdbtImageSize)};
}

int OdbtToolFileCount(const std::string& folder, const FlashGeometry& geometry) {
    std::set<std::string> paths;
    // Paths are counted as a set because several chips share one package file at different
    // offsets.
    for (const OdbtChip& chip : OdbtChips(geometry)) paths.insert(OdbtToolFileOf(folder, geometry, chip).path);
    return int(paths.size());
}

bool WriteOdbtToolFile(const OdbtToolFile& file, const OdbtTable& table) {
    OdbtImage image;
    std::copy(table.begin(), table.end(), image.begin());
    // Dividing the offset by the image size gives back the slot. SaveOdbtImage must return exactly
    // 1 for success.
    return SaveOdbtImage(image, file.path, file.offset / uint32_t(kOdbtImageSize)) == 1;
}

OdbtFileRead ReadOdbtToolFile(const OdbtToolFile& file, OdbtTable& table) {
    File in(std::fopen(file.path.c_str(), "rb"));
    if (!in) return OdbtFileRead::CannotOpen;
    // A failed seek or a read shorter than the table both report Short. The table may be partly
    // filled in that case.
    if (std::fseek(in.get(), long(file.offset), SEEK_SET) != 0) return OdbtFileRead::Short;
    if (std::fread(table.data(), 1, table.size(), in.get()) != table.size()) return OdbtFileRead::Short;
    return OdbtFileRead::Ok;
}

uint16_t TableWord(const OdbtTable& table, size_t index) {
    // Word i is stored big-endian at bytes 2i and 2i+1. An index of 512 or more reads as 0.
    return index < kOdbtTableWords ? GetBe16(&table[2 * index]) : 0;
}

void SetTableWord(OdbtTable& table, size_t index, uint16_t value) {
    // Writes past word 511 are ignored.
    if (index < kOdbtTableWords) PutBe16(&table[2 * index], value);
}

uint16_t TableCount(const OdbtTable& table) { return std::min(TableWord(table, 0), kOdbtTableEntries); }

void CountDefectList(OdbtTable& table) {
    uint16_t count = 0;
    while (count < kOdbtTableEntries && TableWord(table, size_t(count) + 1) != 0xFFFF) ++count;
    SetTableWord(table, 0, count);
}

bool SameOdbtTables(const OdbtTable& flash, const OdbtTable& file) {
    if (TableWord(flash, 0) != TableWord(file, 0)) return false;
    // The raw count words are compared first. The span then uses the capped count: a count of 3
    // compares 2+6 = 8 bytes.
    const size_t bytes = 2 + 2 * size_t(TableCount(flash));
    return std::equal(flash.begin(), flash.begin() + long(bytes), file.begin());
}

std::vector<std::string> DefectEntryLines(const OdbtTable& table) {
    std::vector<std::string> lines;
    const uint16_t count = TableCount(table);
    // Entries are numbered from 1, the same as their word index.
    for (size_t i = 1; i <= count; ++i) {
        const unsigned block = TableWord(table, i);
        lines.push_back(OdbtText("    (%2zu) block=0x%04X(%u)\n", i, block, block));
    }
    return lines;
}

std::string OdbtContentLine(const char* title, const OdbtTable& table) {
    std::string line = title;
    const uint16_t count = TableCount(table);
    for (size_t i = 1; i <= count; ++i) line += OdbtText(" 0x%04X,", unsigned(TableWord(table, i)));
    // Removes the last entry's trailing comma. With no entries the title stays whole.
    if (count > 0) line.pop_back();
    line += "\n";
    return line;
}

}  // namespace nalor
