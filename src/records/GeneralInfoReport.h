#pragma once
// General_ICT_Info.txt: the order's times and counts copied from the summary, and after a pass
// what the order, the station, the flash and the drive are. A profile file.
#include <cstdint>
#include <string>
#include <string_view>

#include "llf/StationContext.h"

namespace nalor {

inline constexpr const char* kGeneralInfoFileName = "General_ICT_Info.txt";

// What the general information prints. The order fields stay the same for a whole order; the
// rest are the station's values after the run that passed.
struct GeneralInfoValues {
    std::string stationType;         // "MP" or "RDT"
    std::string workOrder;
    std::string bom;
    std::string stationVersionText;
    std::string ramCodeText;         // the firmware box text; empty: only times and counts
    uint32_t flashTypeNumber = 0;    // erase endurance from the system-area content
    RunReportValues::Snapshot run;   // controller, flash and capacity of the last run
};

// Open: a missing file gets [Time] "Start Time" copied from the summary.
bool OpenGeneralInfo(const std::string& path, const std::string& summaryPath);

// Update after a passed run. False when the file could not be read or written.
bool UpdateGeneralInfo(const std::string& path, const std::string& summaryPath, const GeneralInfoValues& values);

// The pieces of the "Flash Info" section.
std::string FlashTypeText(uint32_t flashTypeNumber, uint32_t pageSize);  // "MLC_%dK" / "SLC_%dK"
std::string FlashMakerName(std::string_view makerCode);                 // "EC" -> "SAMSUNG", ...
std::string FlashNumberText(std::string_view flashParamFileName);       // name less 4 + 7 characters
std::string FlashCapacityText(uint32_t blocksPerPackage, uint32_t pagesPerBlock, uint32_t pageSize);
// "0x%X Sector,%.2fG Byte"
std::string CardCapacityText(uint32_t maxLba);

}  // namespace nalor
