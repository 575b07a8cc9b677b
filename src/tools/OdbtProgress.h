#pragma once
// The ODBT tools' progress display: bar position, position text and the elapsed time since the
// tool started.
#include <cstdint>
#include <string>

#include "config/FlashGeometry.h"
#include "platform/Clock.h"
#include "tools/ToolContext.h"

namespace nalor {

// "%02d:%02d:%02d.%03d": hours, minutes, seconds, milliseconds.
std::string ElapsedText(uint32_t elapsedMs);

// Bar position before the chunk starting at block of chip (be, chip).
uint32_t OdbtProgressPosition(const FlashGeometry& geometry, int be, int chip, uint32_t block);
// "BE%d, Chip%d, Block = 0x%04X(%d)" with the chip counted as the loop shows it (the CE
// outside word mode).
std::string OdbtPositionText(const FlashGeometry& geometry, int be, int chip, uint32_t block);

// Shows all three on progress; the elapsed time runs from start on clock.
void ShowOdbtProgress(ToolProgress& progress, Clock& clock, uint32_t start, const FlashGeometry& geometry, int be,
                      int chip, uint32_t block);

}  // namespace nalor
