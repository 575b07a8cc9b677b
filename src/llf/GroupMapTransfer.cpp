// BuildGroupMapAndReplacementTable: the group map from the controller, planned, and both
// tables back, in 512-byte blocks with every 4-byte group reversed on the way.
#include <cstring>

#include "llf/GroupMap.h"
#include "platform/Bytes.h"
#include "llf/Mailbox.h"
#include "transport/FirmwareMemory.h"

namespace nalor {
namespace {

// Reads the region sector by sector, then turns every 4-byte word into host order. The vector's
// size must be a whole number of sectors.
bool ReadRegion(Transport& transport, PortSlot& slot, uint32_t address, std::vector<uint8_t>& bytes) {
    for (size_t offset = 0; offset < bytes.size(); offset += kSectorBytes) {
        SectorBuffer sector{};
        if (ReadFwBlock(transport, slot, address + uint32_t(offset), sector) != kFwOk) {
            NALOR_TRACE(transport.trace, "[GroupMap] Read FW RAM 0x%08X Failed!!\n", address + uint32_t(offset));
            return false;
        }
        std::memcpy(bytes.data() + offset, sector.data(), kSectorBytes);
    }
    // Reversing comes only after the whole region is in, so a failed read returns with the vector
    // partly filled and still in controller order.
    ReverseWords(bytes.data(), bytes.size());
    return true;
}

// Writes a host-order region; the bytes are left in controller order.
bool WriteRegion(Transport& transport, PortSlot& slot, uint32_t address, std::vector<uint8_t>& bytes) {
    // The reversal happens in place before the first write, so even a failed write leaves the
    // vector in controller order.
    ReverseWords(bytes.data(), bytes.size());
    for (size_t offset = 0; offset < bytes.size(); offset += kSectorBytes) {
        SectorBuffer sector{};
        std::memcpy(sector.data(), bytes.data() + offset, kSectorBytes);
        if (WriteSlotFwBlock(transport, slot, address + uint32_t(offset), sector) != kFwOk) {
            NALOR_TRACE(transport.trace, "[GroupMap] Write FW RAM 0x%08X Failed!!\n", address + uint32_t(offset));
            return false;
        }
    }
    return true;
}

}  // namespace

// Checks the shape, then reads the map. After that it either writes back only the table, or reads
// the probe sector, plans the variant, and writes the map and then the table.
bool BuildGroupMapAndReplacementTable(Transport& transport, PortSlot& slot, const FlashGeometry& geo,
                                      const ProductionConfig& config) {
    const GroupMapShape shape = GroupMapShapeFor(geo);
    if (!shape.ok) {
        NALOR_TRACE(transport.trace, "[GroupMap] %u banks of %u groups do not fit the group map tables\n",
                    unsigned(shape.banks), unsigned(shape.groupsPerBank));
        return false;
    }
    GroupMapTables tables(shape);
    if (!ReadRegion(transport, slot, groupmap::kMapAddress, tables.map)) return false;

    const bool twoChannel = geo.ReplaceMode == 0;
    const bool wordFlash = geo.Word != 0;
    // Bit 0 of TEST_MODE is self test; with it set, the planners reserve no spare groups.
    const bool selfTest = (config.testMode & 1) != 0;

    if (twoChannel && !wordFlash) {
        // Channel 0 alone carries flash: nothing to replace, the map stays as the firmware has it.
        StoreGroupMapCounts(PlanTwoChannel(tables, shape, wordFlash, selfTest), slot);
        // PlanTwoChannel returns before setting any entry here, so the table goes back filled with
        // kNoSpare.
        return WriteRegion(transport, slot, groupmap::kTableAddress, tables.table);
    }

    std::vector<uint8_t> probe(kSectorBytes);
    // A failed read of this sector ends the build before any planning.
    if (!ReadRegion(transport, slot, groupmap::kProbeAddress, probe)) return false;

    const GroupMapCounts counts = twoChannel ? PlanTwoChannel(tables, shape, wordFlash, selfTest)
                                             : PlanFourUnit(tables, shape, wordFlash, selfTest);
    StoreGroupMapCounts(counts, slot);
    // The map is written first, and && leaves the table unwritten when the map write fails.
    return WriteRegion(transport, slot, groupmap::kMapAddress, tables.map) &&
           WriteRegion(transport, slot, groupmap::kTableAddress, tables.table);
}

}  // namespace nalor
