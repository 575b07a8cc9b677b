// Erase steps: 0x11 (blocks of one CE), 0x46 (two-plane groups of one CE), 0x45 and 0x49
// (groups of every CE and die). A block that fails to erase turns bad, and the controller
// aborts the transfer that carried the step word.
#include "sim/SimLlfFirmware.h"
#include "sim/SimLlfFirmwareTool.h"

namespace nalor::sim {

bool SimLlfFirmware::eraseBlock(int ce, uint32_t block) {
    if (!nand_.validBlock(ce, block)) return true;  // no such block: nothing to erase
    return nand_.erase(ce, block) != SimNand::Erase::Failed;
}

// [1] = count << 16 | start, counted from the start of the CE: blocks, or with two planes
// groups of two neighbouring blocks.
void SimLlfFirmware::stepEraseBlocks(SimFirmwareContext& context, uint32_t stepWord, int planes) {
    const int ce = stepCe(stepWord);
    const uint32_t range = context.mailbox(1);
    const uint32_t start = range & 0xFFFF;
    const uint32_t end = start + (range >> 16);
    bool good = true;
    if (ce >= 0) {
        for (uint32_t unit = start; unit < end; ++unit) {
            for (int plane = 0; plane < planes; ++plane) good &= eraseBlock(ce, unit * uint32_t(planes) + uint32_t(plane));
        }
    }
    context.memory().write32(kSimRegFlashStatus, good ? kSimFlashPass : kSimFlashFail);
    if (!good) context.failTransfer();
    context.finishStep(0);
}

// [1] = count << 16 | start: group g of every die of every CE, i.e. block g of the die, or
// blocks 2g and 2g + 1 with two planes.
void SimLlfFirmware::stepEraseGroups(SimFirmwareContext& context, uint32_t stepWord, int planes) {
    const uint32_t range = context.mailbox(1);
    const uint32_t start = range & 0xFFFF;
    const uint32_t end = start + (range >> 16);
    const Geometry& g = geometry_;
    bool good = true;
    for (int be = 0; be < g.beNum && be < kSimMaxBe; ++be) {
        for (int x = 0; x < 2 * g.chip && x < kSimMaxX; x += g.word ? 1 : 2) {
            const int ce = nand_.ceIndex(be, x);
            if (ce < 0) continue;
            for (uint32_t die = 0; die < g.dieLimit; ++die) {
                const uint32_t dieBase = die * g.phyBlksPerDie;
                for (uint32_t group = start; group < end; ++group) {
                    for (int plane = 0; plane < planes; ++plane) {
                        const uint32_t inDie = group * uint32_t(planes) + uint32_t(plane);
                        if (inDie < g.phyBlksPerDie) good &= eraseBlock(ce, dieBase + inDie);
                    }
                }
            }
        }
    }
    if (!good) context.failTransfer();
    (void)stepWord;  // EraseDelay: the simulated flash erases at once
    context.finishStep(0);
}

}  // namespace nalor::sim
