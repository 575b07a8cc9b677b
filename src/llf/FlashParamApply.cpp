/*
 * Applies a flash parameter file to the run. LoadFlashParams fills the image and a GeometryList,
 * and the list's values then overwrite the geometry record. When INI_PATH and INI_FILENAME are
 * both set, the new geometry is sent to the firmware through mailbox words 1 to 3 and the step
 * word: step 0x07 carries the layout and step 0x08 the attributes. The polled result of 0x08
 * becomes DramPreserveGroupNum. Whenever the load succeeds, the slot's block counts are recomputed
 * from the final record.
 */
#include "llf/FlashParamApply.h"

#include <algorithm>

#include "config/GeometryList.h"
#include "config/ParamFile.h"
#include "llf/ParamLoad.h"
#include "llf/Mailbox.h"

namespace nalor {

namespace {

constexpr uint32_t kStepSetGeometry = 0x07;
constexpr uint32_t kStepSetAttributes = 0x08;
constexpr uint32_t kSetGeometryPauseMs = 300;

// The failing index and value go to the trace, and the caller only sees false.
bool Send(Transport& transport, PortSlot& slot, int index, uint32_t value) {
    if (WriteMailbox(transport, slot, index, value)) return true;
    NALOR_TRACE(transport.trace, "Write gulLLFtrans[%d]=0x%X Failed!!\n", index, value);
    return false;
}

}  // namespace

GeometryStepWords SetGeometryStep(const FlashGeometry& g) {
    GeometryStepWords w;
    // Fields are packed from the low bits up. E.g. GangNum 256, GangSizeShift 14 and PageShift 12
    // give 0x0C0E0100.
    w.word3 = uint32_t(g.GangNum) | uint32_t(g.GangSizeShift) << 16 | uint32_t(g.PageShift) << 24;
    w.word2 = uint32_t(g.GroupNum) | uint32_t(g.BankNum) << 16 | uint32_t(g.CEperPkg) << 24;
    w.word1 = uint32_t(g.DieLimit) | uint32_t(g.part) << 8 | uint32_t(g.PhyBlksPerChip) << 16;
    // The low byte holds the step number 0x07, and the higher bytes carry BENum, Chip and Word.
    w.step = kStepSetGeometry | uint32_t(g.BENum) << 8 | uint32_t(g.Chip) << 16 | uint32_t(g.Word) << 24;
    return w;
}

GeometryStepWords SetAttributesStep(const FlashGeometry& g) {
    GeometryStepWords w;
    w.word2 = uint32_t(g.RunTimeAttr) | uint32_t(g.PhyBlksPerDie) << 16;
    w.word1 = g.DRAMSize;
    w.step = kStepSetAttributes | uint32_t(g.DramPreserveInterval) << 8;
    return w;
}

void StoreBlockCounts(const FlashGeometry& g, PortSlot& slot) {
    // Word adds a factor of Word + 1. E.g. BENum 2, Chip 4, Word 1 and 1024 blocks per chip give 2
    // × 4 × 2 × 1024 = 16384. blocksPerChip keeps only the low 16 bits of DieLimit ×
    // PhyBlksPerDie.
    slot.totalBlocks = uint32_t(g.BENum) * g.Chip * (uint32_t(g.Word) + 1) * g.PhyBlksPerChip;
    slot.blocksPerChip = uint16_t(uint32_t(g.DieLimit) * g.PhyBlksPerDie);
}

bool ApplyFlashParamFile(Transport& transport, UiPort& ui, PortSlot& slot, const ProductionConfig& config,
                         ParamBlock& image, FlashGeometry& geometry, std::string_view stationFolder) {
    GeometryList list;
    if (!LoadFlashParams(FlashParamSource::Flash, slot, config, image, list, ui, stationFolder)) return false;
    list.applyTo(geometry);

    // The firmware only hears of the file's geometry when both names are set. Otherwise only the
    // record and the block counts change.
    if (config.iniPath[0] != '\0' && config.iniFileName[0] != '\0') {
        const GeometryStepWords set = SetGeometryStep(geometry);
        // The argument words go first and the step word last. The || chain stops at the first
        // failed write.
        if (!Send(transport, slot, 3, set.word3) || !Send(transport, slot, 2, set.word2) ||
            !Send(transport, slot, 1, set.word1) || !Send(transport, slot, kMailboxStep, set.step))
            return false;
        // Step 0x07's result is not polled; this fixed pause is all that separates it from step
        // 0x08.
        transport.clock.sleepMs(kSetGeometryPauseMs);

        const GeometryStepWords attributes = SetAttributesStep(geometry);
        if (!Send(transport, slot, 2, attributes.word2) || !Send(transport, slot, 1, attributes.word1) ||
            !Send(transport, slot, kMailboxStep, attributes.step))
            return false;
        uint32_t groups = 0;
        if (!PollResult(transport, slot, groups)) {
            NALOR_TRACE(transport.trace, "Get Firmware Result Failed!! gulLLFtrans[0] = 0x08\n");
            return false;
        }
        // A result too wide for the field must not wrap into the valid range of the mode check.
        geometry.DramPreserveGroupNum = uint16_t(std::min<uint32_t>(groups, 0xFFFF));
    }
    StoreBlockCounts(geometry, slot);
    return true;
}

}  // namespace nalor
