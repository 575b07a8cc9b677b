/*
 * Turns the outcome of reading a flash or DRAM parameter file into the port's result. Each loader
 * reads its file through the config layer and hands the ParamLoadResult to ReportParamLoad. On
 * failure, ReportParamLoad sets slot.errorCode and, for a format error only, shows a blocking
 * message box. The loaders return its verdict unchanged, so a caller can stop the run on false.
 */
#include "llf/ParamLoad.h"

#include "transport/ResultCodes.h"

namespace nalor {

bool ReportParamLoad(const ParamLoadResult& result, PortSlot& slot, UiPort& ui) {
    const bool flash = result.kind == ParamFileKind::Flash;
    switch (result.status) {
    case ParamLoadStatus::Ok:
        return true;
    case ParamLoadStatus::OpenFailed:
        // An open failure sets only the code, and no message is shown.
        slot.errorCode = flash ? kErrFlashParamOpen : kErrDramParamLoad;
        return false;
    case ParamLoadStatus::FormatError:
        slot.errorCode = flash ? kErrFlashParamFormat : kErrDramParamFormat;
        ui.messageBox(std::string(flash ? "Flash" : "Dram") + " Ini file format error at line = " +
                          std::to_string(result.line) + "\nContent:\n" + result.lineText,
                      flash ? "Load Flash Ini file" : "Load Dram Ini file", MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    // A status outside the three cases counts as a failure but leaves errorCode untouched.
    return false;
}

bool LoadFlashParamFile(const std::string& path, PortSlot& slot, ParamBlock& image, GeometryList& geometry,
                        UiPort& ui) {
    return ReportParamLoad(ReadFlashParamFile(path, image, geometry), slot, ui);
}

bool LoadFlashParams(FlashParamSource which, PortSlot& slot, const ProductionConfig& config, ParamBlock& image,
                     GeometryList& geometry, UiPort& ui, std::string_view stationFolder) {
    return LoadFlashParamFile(FlashParamPath(which, config, stationFolder), slot, image, geometry, ui);
}

bool LoadDramParamFile(const std::string& path, PortSlot& slot, ParamBlock& image, UiPort& ui) {
    return ReportParamLoad(ReadDramParamFile(path, image), slot, ui);
}

bool LoadDramParams(ParamBlock& image, PortSlot& slot, const ProductionConfig& config, UiPort& ui,
                    uint32_t& dramSizeMb, std::string_view stationFolder) {
    return ReportParamLoad(ReadDramParams(image, config, dramSizeMb, stationFolder), slot, ui);
}

}  // namespace nalor
