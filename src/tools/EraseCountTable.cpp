/*
 * Describes the erase-count table as bank rows of 16-bit little-endian counts, each row padded to
 * a multiple of 8 bytes. It works out how many sectors are worth reading and renders the table as
 * a tab-separated header line plus one line per row, fetching each count by bank and group through
 * EraseCountAt.
 */
#include "tools/EraseCountTable.h"

#include <algorithm>

#include "platform/Bytes.h"
#include "tools/FlashLineFormat.h"

namespace nalor {

uint32_t EraseRowStride(uint32_t groups) {
    const uint32_t bytes = 2 * groups;
    // Rounds up to the next multiple of 8: 5 groups make 10 bytes, which mask down to 8 and become
    // 16 after adding 8.
    return bytes % 8 == 0 ? bytes : (bytes & ~7u) + 8;
}

uint32_t EraseTableSectors(const FlashTableShape& shape, uint32_t lengthBytes) {
    const uint64_t needed = uint64_t(ListedBanks(shape)) * EraseRowStride(shape.groups);
    const uint64_t fromLength = (uint64_t(lengthBytes) + 511) / 512;
    // Example: 3 listed banks with 16-byte rows need 48 bytes, which is one sector; a reported
    // length of 4000 bytes would give 8 sectors, so only 1 is read.
    return uint32_t(std::min(fromLength, (needed + 511) / 512));
}

uint16_t EraseCountAt(std::span<const uint8_t> table, uint32_t groups, uint32_t bank, uint32_t group) {
    const uint64_t at = uint64_t(bank) * EraseRowStride(groups) + 2 * uint64_t(group);
    // Positions past the span, such as banks beyond the sectors that were read, give 0.
    if (at + 2 > table.size()) return 0;
    return GetLe16(table.data() + at);
}

std::vector<std::string> EraseCountLines(const FlashTableShape& shape, std::span<const uint8_t> table) {
    const bool manyDies = shape.dies >= 2;
    std::vector<std::string> lines;
    std::string header = manyDies ? "BE/CE/CH/DIE " : "BE/CE/CH ";
    for (int be = 0; be < shape.bes; ++be) {
        for (int ce = 0; ce < shape.ces; ++ce) {
            for (int ch = 0; ch < shape.channels; ++ch) {
                if (!manyDies) {
                    header += FlashLine("[%0d/%0d/%0d] ", be, ce, ch);
                    continue;
                }
                for (int die = 0; die < shape.dies; ++die) header += FlashLine("\t[%0d/%0d/%0d/%0d] ", be, ce, ch, die);
            }
        }
    }
    header += "\n";
    lines.push_back(std::move(header));

    // A planeFactor below 1 counts as 1. Each group is printed p times, so row k shows group k /
    // p; with p = 2, rows 6 and 7 both show group 3.
    const uint32_t p = uint32_t(std::max(shape.planeFactor, 1));
    const uint64_t rows = uint64_t(shape.groups) * p;
    for (uint64_t k = 0; k < rows; ++k) {
        const auto group = uint32_t(k / p);
        std::string line = FlashLine("%04llu", (unsigned long long)k);
        for (int be = 0; be < shape.bes; ++be) {
            for (int ce = 0; ce < shape.ces; ++ce) {
                for (int ch = 0; ch < shape.channels; ++ch) {
                    for (int die = 0; die < shape.dies; ++die) {
                        const unsigned count = EraseCountAt(table, shape.groups, BankOf(shape, be, ce, die), group);
                        line += manyDies ? FlashLine("\t\t  %4u", count) : FlashLine("\t   %4u", count);
                    }
                }
            }
        }
        line += "\n";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace nalor
