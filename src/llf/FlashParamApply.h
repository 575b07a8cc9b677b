#pragma once
// The flash parameter file as the LLF run uses it: the file fills the parameter block image and
// overrides the geometry the firmware reported, and the firmware is told the new geometry with
// steps 0x07 and 0x08.
#include <cstdint>

#include "config/FlashGeometry.h"
#include "config/ParamBlock.h"
#include "config/ProductionConfig.h"
#include "llf/PortSlot.h"
#include "transport/Transport.h"

namespace nalor {

class UiPort;

// Step 0x07's mailbox words for a geometry: [1], [2], [3] and the step word [0].
struct GeometryStepWords {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0;
    uint32_t step = 0;
};
GeometryStepWords SetGeometryStep(const FlashGeometry& geometry);
// Step 0x08's words: [1], [2] and the step word.
GeometryStepWords SetAttributesStep(const FlashGeometry& geometry);

// The slot's totalBlocks and blocksPerChip from the record.
void StoreBlockCounts(const FlashGeometry& geometry, PortSlot& slot);

// Loads INI_PATH/INI_FILENAME into image (host order) and the record (the file's values win,
// fields it does not name keep theirs), sends step 0x07, waits 300 ms, sends step 0x08 and stores
// its result in DramPreserveGroupNum, then recomputes the slot's block counts. False when the
// file cannot be loaded (the slot's errorCode is the loader's) or a mailbox access fails.
// A relative INI_PATH is taken from stationFolder when one is given.
bool ApplyFlashParamFile(Transport& transport, UiPort& ui, PortSlot& slot, const ProductionConfig& config,
                         ParamBlock& image, FlashGeometry& geometry, std::string_view stationFolder = {});

}  // namespace nalor
