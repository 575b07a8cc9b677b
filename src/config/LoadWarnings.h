#pragma once
// What the loaders tolerated, told to the engineer: the loaders keep their lenient parsing (an
// unknown key is ignored, a value that is not a number reads as its leading digits or 0), and
// these functions say where that happened. Each warning is one line that names the file.
#include <string>
#include <string_view>
#include <vector>

#include "config/StationSettings.h"

namespace nalor {

// AP_Setting.ini: a missing or unreadable file, unknown sections and keys (with the nearest
// known key), repeated keys, integers that are not decimal numbers or do not fit 8 bits, texts
// cut to their field, and a CONFIG_FILE_PATH that names no folder.
std::vector<std::string> StationSettingsWarnings(const std::string& settingsFile);

// A configuration file (.cfg) and the files it names (code file, flash and DRAM parameter
// files): unknown keys with the nearest known key, values that are not numbers, trailing
// garbage after a number, values cut or wrapped to fit their field, referenced files that do
// not exist. Paths are resolved against stationFolder as the station resolves them.
std::vector<std::string> ConfigFileWarnings(const StationSettings& settings, const std::string& configPath,
                                            std::string_view stationFolder);

// Why path is not a configuration file at all (missing, a folder, unreadable, empty, binary,
// or without any of the configuration's sections), or "" when it is one.
std::string NotAConfigFileReason(const std::string& path);

}  // namespace nalor
