#pragma once
// What the flash and DRAM parameter file loader would pass over in a file: values that are not
// numbers, text after a number, values too wide for their field, keywords with no value, words
// after the value, lines cut at 511 characters, and unknown keywords (which fail every drive).
#include <string>
#include <vector>

#include "config/ParamFile.h"

namespace nalor {

// One line per finding, "Flash_SIM.ini:7: ...". A file that cannot be read gives one warning.
std::vector<std::string> ParamFileWarnings(const std::string& path, ParamFileKind kind);

}  // namespace nalor
