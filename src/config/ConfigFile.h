#pragma once
// Production configuration files (*.cfg): loading into the one ProductionConfig record,
// saving it whole, and listing the files of a configuration folder.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ProductionConfig.h"
#include "platform/Trace.h"

namespace nalor {

struct StationSettings;

inline constexpr size_t kMaxTestPatterns = kPatternCount - 1;

// Decimal, or hexadecimal after "0x"/"0X"; stops at the first character that is not a digit
// of the base and keeps the low 32 bits.
uint32_t ParseNumber(std::string_view text);

// 1 on success. A missing or unreadable file is traced and leaves the record as it was;
// otherwise the record is zeroed and every key takes its value or default. With the ASIC
// setting on, the DRAM parameter file becomes the 16 MB ASIC file in workingFolder (the current
// directory when empty).
int LoadConfig(TraceSink& trace, const StationSettings& settings, const std::string& path,
               ProductionConfig& config, const std::string& workingFolder = {});
// The same with no ASIC setting.
int LoadConfig(TraceSink& trace, const std::string& path, ProductionConfig& config);

// Writes the whole file anew with CR LF line ends; 1 on success, 0 (traced, with the reason) on
// failure. The file is replaced at once (WriteFileWhole): a failed write, a full disk or a
// crash leaves the old file whole. error, when given, receives 0 or the write's errno.
int SaveConfig(TraceSink& trace, const std::string& path, const ProductionConfig& config,
               int* error = nullptr);

// The exact bytes SaveConfig writes.
std::string FormatConfig(const ProductionConfig& config);

// The file's keys and their values as SaveConfig writes them, in file order.
struct ConfigEntry {
    const char* section;
    std::string key;
    std::string value;
};
std::vector<ConfigEntry> ConfigEntries(const ProductionConfig& config);

// The names (without folder) of the regular files matching *.cfg in folder, sorted by name
// so that the order does not depend on the file system; traced as a numbered block.
uint32_t ListConfigFiles(TraceSink& trace, const std::string& folder,
                         std::vector<std::string>& names);

}  // namespace nalor
