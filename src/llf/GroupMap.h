#pragma once
// The group map and the replacement table. The firmware's group map holds a 4-bit status per
// group of every bank (bit u = unit u good; units 0 and 2 on channel 0, 1 and 3 on channel 1;
// 0 = wholly bad or reserved). For every partly bad group the station picks a spare group at
// the top of its bank for each bad unit, reserves the spares and writes both tables back.
// ReplaceMode 0 selects the two-channel variant, any other value the four-unit variant.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/FlashGeometry.h"
#include "config/ProductionConfig.h"
#include "llf/PortSlot.h"
#include "transport/Transport.h"

namespace nalor {

namespace groupmap {
inline constexpr uint32_t kMapAddress = 0x80100000;
inline constexpr uint32_t kProbeAddress = 0x80120000;  // read before planning, not used
inline constexpr uint32_t kTableAddress = 0x80130000;
}  // namespace groupmap
inline constexpr size_t kMaxGroupMapBanks = 32;
// The map must end before the firmware's word at groupmap::kProbeAddress.
inline constexpr size_t kMaxGroupMapBytes = groupmap::kProbeAddress - groupmap::kMapAddress;
inline constexpr uint8_t kNoSpare = 0xFF;
// Spare distances and counters are 8-bit; 255 is never reached.
inline constexpr uint32_t kMaxSpareDistance = 254;

// Sizes of the two tables for a geometry; ok is false when they cannot be built (no banks or
// groups, more than 32 banks, or a map that would run into the firmware's next area).
struct GroupMapShape {
    bool ok = false;
    uint32_t banks = 0;
    uint32_t groupsPerBank = 0;
    uint32_t groups = 0;
    size_t mapBytes = 0;    // every nibble's byte, rounded up to a multiple of 1024
    size_t tableBytes = 0;  // 4 bytes per group, rounded up to a multiple of 1024
};
GroupMapShape GroupMapShapeFor(const FlashGeometry& geo);

// The counts a variant leaves for the slot.
struct GroupMapCounts {
    uint32_t banks = 0;
    uint32_t groups = 0;
    std::array<int32_t, kMaxGroupMapBanks> beforePerBank{};
    std::array<int32_t, kMaxGroupMapBanks> afterPerBank{};
    int32_t before = 0;
    int32_t after = 0;
    int32_t rescued() const { return before - after; }
};

// Both tables in host order (each 4-byte group as the station works on it).
struct GroupMapTables {
    std::vector<uint8_t> map;
    std::vector<uint8_t> table;  // filled with kNoSpare

    explicit GroupMapTables(const GroupMapShape& shape) : map(shape.mapBytes, 0), table(shape.tableBytes, kNoSpare) {}
    uint8_t nibble(uint32_t index) const;
    void setNibble(uint32_t index, uint8_t value);
};

// The planning on the host-order tables, without the controller. wordFlash is the geometry's
// Word, selfTest bit 0 of TEST_MODE (no spare group is reserved then). The tables must have
// the shape's sizes. Returns the counts; the two-channel variant with wordFlash 0 leaves both
// tables as they are.
GroupMapCounts PlanTwoChannel(GroupMapTables& tables, const GroupMapShape& shape, bool wordFlash, bool selfTest);
GroupMapCounts PlanFourUnit(GroupMapTables& tables, const GroupMapShape& shape, bool wordFlash, bool selfTest);

// Puts the counts into the slot: bankCount, groupCount, originalBadGroups (before),
// badGroups (after), addedBadGroups (the rescued count, before - after) and the per-bank counts.
void StoreGroupMapCounts(const GroupMapCounts& counts, PortSlot& slot);

// Reads the group map, plans the variant geo.ReplaceMode chooses, and writes the map and the
// replacement table back. False on a geometry the tables cannot hold or a failed transfer; the
// caller sets its own code.
bool BuildGroupMapAndReplacementTable(Transport& transport, PortSlot& slot, const FlashGeometry& geo,
                                      const ProductionConfig& config);

}  // namespace nalor
