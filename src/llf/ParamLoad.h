#pragma once
// The parameter files as a run loads them (relative paths taken from the station folder when
// one is given): a failure becomes the port's result code (53 or 54
// for the flash file, 55 or 56 for the DRAM file) and a format error is shown to the operator
// with the line that stopped the load.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/GeometryList.h"
#include "config/ParamBlock.h"
#include "config/ParamFile.h"
#include "config/ProductionConfig.h"
#include "llf/PortSlot.h"
#include "platform/UiPort.h"

namespace nalor {

// Records a failed load in the slot and tells the operator; true when the load succeeded.
bool ReportParamLoad(const ParamLoadResult& result, PortSlot& slot, UiPort& ui);

bool LoadFlashParamFile(const std::string& path, PortSlot& slot, ParamBlock& image, GeometryList& geometry,
                        UiPort& ui);
bool LoadFlashParams(FlashParamSource which, PortSlot& slot, const ProductionConfig& config, ParamBlock& image,
                     GeometryList& geometry, UiPort& ui, std::string_view stationFolder = {});
bool LoadDramParamFile(const std::string& path, PortSlot& slot, ParamBlock& image, UiPort& ui);
bool LoadDramParams(ParamBlock& image, PortSlot& slot, const ProductionConfig& config, UiPort& ui,
                    uint32_t& dramSizeMb, std::string_view stationFolder = {});

}  // namespace nalor
