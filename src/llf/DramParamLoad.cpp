/*
 * Passes every argument straight to LoadDramParams and returns its result.
 */
#include "llf/DramParamLoad.h"

#include "config/ParamFile.h"

namespace nalor {

bool LoadRunDramParams(ParamBlock& block, PortSlot& slot, const ProductionConfig& config, UiPort& ui,
                       uint32_t& dramSizeMb) {
    return LoadDramParams(block, slot, config, ui, dramSizeMb);
}

}  // namespace nalor
