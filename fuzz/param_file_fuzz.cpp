// Feeds arbitrary bytes to the parameter file reader as a flash file and as a DRAM file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/DramKeywordTable.h"
#include "config/FlashKeywordTable.h"
#include "config/ParamFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nalor::ParamBlock image;
    nalor::GeometryList geometry;
    std::istringstream flash(text);
    nalor::ParamTextResult r = nalor::ApplyParamText(flash, nalor::FlashKeywordTable(), image, &geometry);
    if (!r.ok && r.errorText.size() > nalor::kMaxParamLineLength) __builtin_trap();
    nalor::FlashGeometry record;
    geometry.applyTo(record);
    std::istringstream dram(text);
    nalor::ApplyParamText(dram, nalor::DramKeywordTable(), image, nullptr);
    return 0;
}
