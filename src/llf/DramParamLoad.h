#pragma once
// The DRAM parameter step of an LLF run, kept apart from the parameter file header so that the
// run's result codes and the loader's own error numbers never meet in one translation unit.
#include <cstdint>

#include "config/ParamBlock.h"
#include "config/ProductionConfig.h"
#include "platform/UiPort.h"
#include "station/PortSlot.h"

namespace nalor {

// Fills bytes 1010 to 1023 of the block from the configured DRAM parameter file (or the
// defaults) and hands back the DRAM size in MB. False when the file cannot be loaded.
bool LoadRunDramParams(ParamBlock& block, PortSlot& slot, const ProductionConfig& config, UiPort& ui,
                       uint32_t& dramSizeMb);

}  // namespace nalor
