// Planning the group map and replacement table on host-order images.
#include "llf/GroupMap.h"

#include <algorithm>

namespace nalor {
namespace {

// Both tables are sized in whole multiples of 1024 bytes.
constexpr size_t kTableRounding = 1024;
// Nibble masks: 0xF means all four units are good, 0x5 covers units 0 and 2 (channel 0), and 0xA
// covers units 1 and 3 (channel 1).
constexpr uint8_t kAllUnitsGood = 0xF;
constexpr uint8_t kChannel0 = 0x5;
constexpr uint8_t kChannel1 = 0xA;
// The replacement table has one row per unit, so each group has four rows.
constexpr uint32_t kRows = 4;

// E.g. 1500 bytes becomes (1500 + 1023) / 1024 × 1024 = 2048, and 0 stays 0.
size_t RoundUp(size_t bytes) { return (bytes + kTableRounding - 1) / kTableRounding * kTableRounding; }

// Per bank and row: how many groups from the top of the bank the spare search has used.
using SpareCounters = std::array<std::array<uint8_t, kMaxGroupMapBanks>, kRows>;

// Works on the tables through the shape. The map is bank-major with groupsPerBank nibbles per
// bank. The table holds, for each bank, four rows of groupsPerBank bytes. It keeps references, so
// both the tables and the shape must outlive it.
class Planner {
public:
    Planner(GroupMapTables& tables, const GroupMapShape& shape) : tables_(tables), shape_(shape) {}

    uint8_t nibble(uint32_t bank, uint32_t group) const { return tables_.nibble(index(bank, group)); }

    // A group counts as bad when its nibble differs from the good pattern: 0xF for word flash, 0x5
    // otherwise. The after counts start equal to the before counts, so a variant that stops early
    // returns them unchanged.
    GroupMapCounts countBefore(bool wordFlash) const {
        const uint8_t good = wordFlash ? kAllUnitsGood : kChannel0;
        GroupMapCounts counts;
        counts.banks = shape_.banks;
        counts.groups = shape_.groups;
        for (uint32_t b = 0; b < shape_.banks; ++b) {
            int32_t bad = 0;
            for (uint32_t g = 0; g < shape_.groupsPerBank; ++g) bad += nibble(b, g) != good;
            counts.beforePerBank[b] = counts.afterPerBank[b] = bad;
            counts.before += bad;
        }
        counts.after = counts.before;
        return counts;
    }

    // The spare for one bad unit row of a group: the next group from the top of the bank whose
    // unitMask bits are all good. The counter moves only when a spare is found; a bank whose
    // spares have run out (or that would need a distance beyond 254) gets no entry.
    uint8_t findSpare(uint32_t bank, uint8_t unitMask, uint8_t& counter) const {
        // The distance stops at 254 or at the bank's group count, whichever is smaller, so the
        // index never goes below group 0. E.g. with 100 groups and a counter of 3, the search
        // starts at distance 4, which is group 96.
        const uint32_t limit = std::min(kMaxSpareDistance, shape_.groupsPerBank);
        for (uint32_t distance = counter + 1u; distance <= limit; ++distance) {
            // A group qualifies when every bit of unitMask is set; its other bits are not looked
            // at.
            if ((nibble(bank, shape_.groupsPerBank - distance) & unitMask) == unitMask) {
                counter = uint8_t(distance);
                return counter;
            }
        }
        return kNoSpare;
    }

    // Index = bank × 4 × G + row × G + group. E.g. with G = 100, bank 1, row 2, group 5 is byte
    // 605.
    void setEntry(uint32_t bank, uint32_t row, uint32_t group, uint8_t distance) {
        tables_.table[size_t(bank) * kRows * shape_.groupsPerBank + size_t(row) * shape_.groupsPerBank + group] =
            distance;
    }

    // The top groups of every bank that serve as spares are taken out of use.
    void reserve(const SpareCounters& counters) {
        // Each bank gives up as many top groups as the largest counter among its four rows. E.g.
        // counters 3, 0, 5, 0 set the top 5 nibbles to 0.
        for (uint32_t b = 0; b < shape_.banks; ++b) {
            uint32_t used = 0;
            for (const auto& row : counters) used = std::max<uint32_t>(used, row[b]);
            for (uint32_t g = shape_.groupsPerBank - used; g < shape_.groupsPerBank; ++g)
                tables_.setNibble(index(b, g), 0);
        }
    }

    // The variant passes in the test for which nibbles still count as bad. The before counts are
    // left as they are.
    template <typename IsBad>
    void countAfter(GroupMapCounts& counts, IsBad isBad) const {
        counts.after = 0;
        for (uint32_t b = 0; b < shape_.banks; ++b) {
            int32_t bad = 0;
            for (uint32_t g = 0; g < shape_.groupsPerBank; ++g) bad += isBad(nibble(b, g)) ? 1 : 0;
            counts.afterPerBank[b] = bad;
            counts.after += bad;
        }
    }

private:
    uint32_t index(uint32_t bank, uint32_t group) const { return bank * shape_.groupsPerBank + group; }

    GroupMapTables& tables_;
    const GroupMapShape& shape_;
};

}  // namespace

// An even index is the low nibble and an odd index the high one, e.g. index 5 is the high nibble
// of byte 2.
uint8_t GroupMapTables::nibble(uint32_t index) const {
    const uint8_t byte = map[index / 2];
    return index % 2 == 0 ? byte & 0xF : byte >> 4;
}

// The other nibble of the byte is kept, and only the low 4 bits of value are stored.
void GroupMapTables::setNibble(uint32_t index, uint8_t value) {
    uint8_t& byte = map[index / 2];
    byte = index % 2 == 0 ? uint8_t((byte & 0xF0) | (value & 0xF)) : uint8_t((byte & 0x0F) | (value & 0xF) << 4);
}

// E.g. 4 banks of 1000 groups give 4000 groups. The map needs 4001 / 2 = 2000 bytes, rounded up to
// 2048. The table needs 16000 bytes, rounded up to 16384.
GroupMapShape GroupMapShapeFor(const FlashGeometry& geo) {
    GroupMapShape shape;
    shape.banks = geo.BankNum;
    shape.groupsPerBank = geo.GroupNum;
    shape.groups = shape.banks * shape.groupsPerBank;
    // An odd group count still needs the byte of its last nibble.
    shape.mapBytes = RoundUp((size_t(shape.groups) + 1) / 2);
    shape.tableBytes = RoundUp(size_t(shape.groups) * kRows);
    shape.ok = shape.groups != 0 && shape.banks <= kMaxGroupMapBanks && shape.mapBytes <= kMaxGroupMapBytes;
    return shape;
}

// A group with exactly one bad channel gets one spare for that channel, written into both of that
// channel's rows. Groups with both channels bad, or with none bad, get no entry. Without word
// flash, the before counts are returned and neither table is touched.
GroupMapCounts PlanTwoChannel(GroupMapTables& tables, const GroupMapShape& shape, bool wordFlash, bool selfTest) {
    Planner plan(tables, shape);
    GroupMapCounts counts = plan.countBefore(wordFlash);
    if (!wordFlash) return counts;

    SpareCounters counters{};
    for (uint32_t b = 0; b < shape.banks; ++b) {
        for (uint32_t g = 0; g < shape.groupsPerBank; ++g) {
            const uint8_t n = plan.nibble(b, g);
            // E.g. nibble 0xB: 0xB & 0x5 = 0x1, so channel 0 is bad, and 0xB & 0xA = 0xA, so
            // channel 1 is good. The spare search then uses mask 0x5.
            const bool channel0Bad = (n & kChannel0) != kChannel0;
            const bool channel1Bad = (n & kChannel1) != kChannel1;
            if (channel0Bad && !channel1Bad) {
                const uint8_t distance = plan.findSpare(b, kChannel0, counters[0][b]);
                plan.setEntry(b, 0, g, distance);
                plan.setEntry(b, 2, g, distance);
            } else if (channel1Bad && !channel0Bad) {
                const uint8_t distance = plan.findSpare(b, kChannel1, counters[1][b]);
                plan.setEntry(b, 1, g, distance);
                plan.setEntry(b, 3, g, distance);
            }
        }
    }
    // In self test the entries stay in the table, but no map nibble is cleared.
    if (!selfTest) plan.reserve(counters);
    // A group stays bad only when both channels are broken. E.g. 0x3 stays bad, while 0x7 is
    // rescued because 0x7 & 0x5 = 0x5.
    plan.countAfter(counts, [](uint8_t n) {
        return n != kAllUnitsGood && (n & kChannel0) != kChannel0 && (n & kChannel1) != kChannel1;
    });
    return counts;
}

// Each bad unit of a partly bad group gets its own spare, searched with that unit's single bit and
// its own row counter. Groups whose counted units are all good or all bad are skipped. Unlike the
// two-channel variant, this one also plans without word flash, using mask 0x5.
GroupMapCounts PlanFourUnit(GroupMapTables& tables, const GroupMapShape& shape, bool wordFlash, bool selfTest) {
    Planner plan(tables, shape);
    GroupMapCounts counts = plan.countBefore(wordFlash);

    const uint8_t counted = wordFlash ? kAllUnitsGood : kChannel0;
    SpareCounters counters{};
    for (uint32_t b = 0; b < shape.banks; ++b) {
        for (uint32_t g = 0; g < shape.groupsPerBank; ++g) {
            // E.g. word flash with nibble 0x9 gives ~0x9 & 0xF = 0x6, so units 1 and 2 are bad.
            // Without word flash, nibble 0x4 gives ~0x4 & 0x5 = 0x1, so unit 0 is bad.
            const uint8_t badUnits = uint8_t(~plan.nibble(b, g) & counted);
            if (badUnits == 0 || badUnits == counted) continue;
            for (uint32_t u = 0; u < kRows; ++u) {
                // A kNoSpare result is stored as it is, which equals the table's fill value.
                if (badUnits & (1u << u)) plan.setEntry(b, u, g, plan.findSpare(b, uint8_t(1u << u), counters[u][b]));
            }
        }
    }
    if (!selfTest) plan.reserve(counters);
    // Only nibbles of 0 count here, and these include the spares that reserve has just cleared.
    plan.countAfter(counts, [](uint8_t n) { return n == 0; });
    return counts;
}

void StoreGroupMapCounts(const GroupMapCounts& counts, PortSlot& slot) {
    slot.bankCount = uint8_t(counts.banks);
    slot.groupCount = int32_t(counts.groups);
    slot.originalBadGroups = counts.before;
    slot.badGroups = counts.after;
    slot.addedBadGroups = counts.rescued();
    slot.originalBadGroupsPerBank = counts.beforePerBank;
    slot.badGroupsPerBank = counts.afterPerBank;
}

}  // namespace nalor
