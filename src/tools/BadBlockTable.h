#pragma once
// The bad block tables as the drive keeps them, decoded into counts per bank, and the
// "Bad Block Info" list lines.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/FlashTableShape.h"

namespace nalor {

// Sectors of the early-bad map (4 bits per group): 2 × ⌈⌊banks × groups / 2⌋ / 1024⌉.
uint32_t EarlyBadMapSectors(uint32_t banks, uint32_t groups);
// Sectors of the later-bad bitmap worth reading: ⌈length / 512⌉, but no more than the listed
// banks' groups need (the length comes from the drive and is not trusted beyond that).
uint32_t LaterBadMapSectors(const FlashTableShape& shape, uint32_t lengthBytes);

struct BadBlockCounts {
    std::vector<uint32_t> early;  // per bank, unmultiplied
    std::vector<uint32_t> later;
};

// Counts per listed bank from the word-reversed maps, entry n = i·G + j for bank i, group j.
// Early: entries of 0 (byte ⌊n / 2⌋, low nibble for even n); later: set bits (bit n mod 8 of
// byte ⌊n / 8⌋: where a byte holds the groups of two banks, each bank reads its own bits).
// Entries beyond a map's end are not counted.
BadBlockCounts CountBadGroups(const FlashTableShape& shape, std::span<const uint8_t> earlyMap,
                              std::span<const uint8_t> laterMap);

// The list lines: header, separator, one line per BE, CE, channel and die, separator, sums.
std::vector<std::string> BadBlockLines(const FlashTableShape& shape, const BadBlockCounts& counts);

}  // namespace nalor
