/*
 * Sizes the two bad-block maps in sectors, counts each listed bank's bad groups from them, and
 * lays the counts out as list lines. CountBadGroups fills the per-bank counts. BadBlockLines then
 * looks them up through BankOf for each BE, CE, channel and die position and scales them by the
 * plane factor.
 */
#include "tools/BadBlockTable.h"

#include <algorithm>

#include "tools/FlashLineFormat.h"

namespace nalor {
namespace {

constexpr const char* kSeparator =
    "\n---------------------------------------------------------------------------------------------------\n";

// Ceiling division: 1025 bytes in 1024-byte units give 2.
uint32_t DivideUp(uint64_t value, uint32_t unit) { return uint32_t((value + unit - 1) / unit); }

}  // namespace

uint32_t EarlyBadMapSectors(uint32_t banks, uint32_t groups) {
    // Half a byte per group, floored. For example, 8 banks of 1001 groups give 4004 bytes, which
    // round up to 4 units of 1024, so the map takes 8 sectors.
    const uint64_t bytes = uint64_t(banks) * groups / 2;
    return 2 * DivideUp(bytes, 1024);
}

uint32_t LaterBadMapSectors(const FlashTableShape& shape, uint32_t lengthBytes) {
    // One bit per group, rounded up to whole bytes. A length of 4096 with 1000 bytes needed reads
    // min(8, 2) = 2 sectors.
    const uint64_t needed = (uint64_t(ListedBanks(shape)) * shape.groups + 7) / 8;
    return std::min(DivideUp(lengthBytes, 512), DivideUp(needed, 512));
}

BadBlockCounts CountBadGroups(const FlashTableShape& shape, std::span<const uint8_t> earlyMap,
                              std::span<const uint8_t> laterMap) {
    const uint32_t banks = ListedBanks(shape);
    BadBlockCounts counts{std::vector<uint32_t>(banks, 0), std::vector<uint32_t>(banks, 0)};
    for (uint32_t bank = 0; bank < banks; ++bank) {
        for (uint32_t group = 0; group < shape.groups; ++group) {
            const uint64_t entry = uint64_t(bank) * shape.groups + group;
            if (entry / 2 < earlyMap.size()) {
                const uint8_t byte = earlyMap[size_t(entry / 2)];
                const uint8_t nibble = (entry % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
                if (nibble == 0) ++counts.early[bank];
            }
            if (entry / 8 < laterMap.size() && (laterMap[size_t(entry / 8)] >> (entry % 8)) & 1) {
                ++counts.later[bank];
            }
        }
    }
    return counts;
}

std::vector<std::string> BadBlockLines(const FlashTableShape& shape, const BadBlockCounts& counts) {
    const bool manyDies = shape.dies >= 2;
    const uint32_t p = uint32_t(shape.planeFactor);
    std::vector<std::string> lines;
    lines.emplace_back(manyDies ? "\nPackage\t\t\tEarly_bad\t\tLater_bad" : "\nPackage\t\tEarly_bad\t\tLater_bad");
    lines.emplace_back(kSeparator);
    uint64_t earlySum = 0, laterSum = 0;
    for (int be = 0; be < shape.bes; ++be) {
        for (int ce = 0; ce < shape.ces; ++ce) {
            for (int ch = 0; ch < shape.channels; ++ch) {
                for (int die = 0; die < shape.dies; ++die) {
                    const uint32_t bank = BankOf(shape, be, ce, die);
                    // A bank beyond the counts' vectors shows 0 instead of being read past their
                    // end.
                    const uint32_t early = bank < counts.early.size() ? counts.early[bank] : 0;
                    const uint32_t later = bank < counts.later.size() ? counts.later[bank] : 0;
                    // Only channel 0 adds to the sums. BankOf takes no channel, so every channel
                    // at a position shows the same bank, and the sums are multiplied by the
                    // channel count below instead.
                    if (ch == 0) {
                        earlySum += early;
                        laterSum += later;
                    }
                    std::string line = manyDies ? FlashLine("BE %d CE %d CH %d DIE %d", be, ce, ch, die)
                                                : FlashLine("BE %d CE %d CH %d", be, ce, ch);
                    line += FlashLine("\t%4u\t\t\t%4u\n", early * p, later * p);
                    lines.push_back(std::move(line));
                }
            }
        }
    }
    lines.emplace_back(kSeparator);
    // For example, a plane factor of 2 and 4 channels turn a channel-0 sum of 10 into 80 blocks.
    const uint64_t factor = uint64_t(p) * uint64_t(std::max(shape.channels, 1));
    const auto early = (unsigned long long)(earlySum * factor);
    const auto later = (unsigned long long)(laterSum * factor);
    lines.push_back(manyDies ? FlashLine("SUM\t\t\t  %llu\t\t\t   %llu\t\t(Blocks)", early, later)
                             : FlashLine("SUM\t\t  %llu\t\t\t   %llu\t\t(Blocks)", early, later));
    return lines;
}

}  // namespace nalor
