/*
 * Turns a scan position (BE, chip, block) into a progress-bar position and a position text, and
 * formats elapsed milliseconds as hours, minutes, seconds and milliseconds. ShowOdbtProgress sends
 * all three to a ToolProgress and reads the clock against the given start.
 */
#include "tools/OdbtProgress.h"

#include "tools/OdbtText.h"

namespace nalor {

namespace {

// The chip as the bar counts it, and the chips the bar counts per BE.
int ShownChip(const FlashGeometry& geometry, int chip) { return geometry.Word ? chip : chip / 2; }

}  // namespace

std::string ElapsedText(uint32_t elapsedMs) {
    const uint32_t ms = elapsedMs % 1000;
    const uint32_t seconds = elapsedMs / 1000;
    // Hours do not wrap. For example, 3723456 ms gives 456 ms and 3723 s, which prints as
    // "01:02:03.456".
    return OdbtText("%02u:%02u:%02u.%03u", seconds / 3600, seconds / 60 % 60, seconds % 60, ms);
}

uint32_t OdbtProgressPosition(const FlashGeometry& geometry, int be, int chip, uint32_t block) {
    // In word mode the chip index runs 0..2*Chip-1, and otherwise chip/2 runs 0..Chip-1, so each
    // BE spans this many shown chips.
    const uint32_t perBe = uint32_t(geometry.Chip) * (geometry.Word ? 2u : 1u);
    // Example with Chip=4, byte mode and 1024 blocks per chip: BE 1, chip 6, block 256 gives
    // (1*4+3)*1024+256 = 7424.
    return (uint32_t(be) * perBe + uint32_t(ShownChip(geometry, chip))) * geometry.PhyBlksPerChip + block;
}

std::string OdbtPositionText(const FlashGeometry& geometry, int be, int chip, uint32_t block) {
    return OdbtText("BE%d, Chip%d, Block = 0x%04X(%u)", be, ShownChip(geometry, chip), block, block);
}

void ShowOdbtProgress(ToolProgress& progress, Clock& clock, uint32_t start, const FlashGeometry& geometry, int be,
                      int chip, uint32_t block) {
    progress.setPosition(OdbtProgressPosition(geometry, be, chip, block));
    progress.setPositionText(OdbtPositionText(geometry, be, chip, block));
    progress.setElapsedText(ElapsedText(clock.tickMs() - start));
}

}  // namespace nalor
