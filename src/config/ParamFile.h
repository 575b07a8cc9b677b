#pragma once
// Flash and DRAM parameter files: "KEYWORD = value" lines that fill the parameter block image
// and, for flash files, the geometry list. Lines starting with ';' and blank lines are skipped.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "config/GeometryList.h"
#include "config/ParamBlock.h"
#include "config/ParamKeyword.h"

namespace nalor {

struct ProductionConfig;

inline constexpr size_t kMaxParamLineLength = 511;  // longer lines keep their first 511 characters


inline constexpr uint32_t kDefaultDramSizeMb = 32;

enum class ParamLineKind { Skip, Unknown, Value };

struct ParamLine {
    ParamLineKind kind = ParamLineKind::Skip;
    const ParamKeyword* keyword = nullptr;  // the table row, for Value
    uint32_t value = 0;
};

// Splits the line at spaces, tabs, newlines and '='; the first token is looked up in the table
// (case-sensitive), the second is its value (0 when missing).
ParamLine ParseParamLine(std::string_view line, std::span<const ParamKeyword> table);

// Unsigned 32-bit: hexadecimal after "0x"/"0X", decimal otherwise; stops at the first character
// that is not a digit; a value too large for 32 bits gives 0xFFFFFFFF.
uint32_t ParseParamValue(std::string_view text);

struct ParamTextResult {
    bool ok = true;
    size_t errorLine = 0;   // 1-based line of the unknown keyword
    std::string errorText;  // that line as read (without its line end)
};

// Applies every line of a parameter text to the image and, when given, the geometry list.
// Stops at the first unknown keyword. A CR before the LF is dropped as a text-mode read would.
ParamTextResult ApplyParamText(std::istream& in, std::span<const ParamKeyword> table, ParamBlock& image,
                               GeometryList* geometry);

enum class FlashParamSource { Flash, Sorting };
enum class ParamFileKind { Flash, Dram };
enum class ParamLoadStatus { Ok, OpenFailed, FormatError };

// What loading a parameter file came to: which file, and for a format error the line (1-based)
// with the first unknown keyword as it was read. The caller decides what the port and the
// operator are told.
struct ParamLoadResult {
    ParamLoadStatus status = ParamLoadStatus::Ok;
    ParamFileKind kind = ParamFileKind::Flash;
    std::string path;
    size_t line = 0;
    std::string lineText;
    bool ok() const { return status == ParamLoadStatus::Ok; }
};

// Loads a flash parameter file into the image, clearing the geometry list first.
ParamLoadResult ReadFlashParamFile(const std::string& path, ParamBlock& image, GeometryList& geometry);
// The configured flash file (INI_PATH/INI_FILENAME) or sorting file (SORTINI_PATH/SORTINI_FILENAME),
// a relative path taken from stationFolder when one is given.
std::string FlashParamPath(FlashParamSource which, const ProductionConfig& config, std::string_view stationFolder = {});

// Image bytes 1010-1023 for the default DRAM (unique number 0, 32 MB).
void WriteDramDefaults(ParamBlock& image);

// Loads a DRAM parameter file into the image.
ParamLoadResult ReadDramParamFile(const std::string& path, ParamBlock& image);
// The configured DRAM file, or the defaults when DRAMINI_PATH or DRAMINI_FILENAME is empty.
// The DRAM size in MB (image byte 1012) is handed back for the caller's run rather than
// written into the shared configuration record, which concurrent workers read.
ParamLoadResult ReadDramParams(ParamBlock& image, const ProductionConfig& config, uint32_t& dramSizeMb,
                               std::string_view stationFolder = {});

}  // namespace nalor
