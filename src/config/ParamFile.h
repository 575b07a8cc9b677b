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
#include "llf/ResultCodes.h"

namespace nalor {

struct PortSlot;
struct ProductionConfig;
class UiPort;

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

// "folder/name"; just the name when the folder is empty.
std::string JoinParamPath(std::string_view folder, std::string_view name);

enum class FlashParamSource { Flash, Sorting };

// Loads a flash parameter file into the image, clearing the geometry list first. Failures set
// the slot's errorCode: 53 when the file cannot be opened, 54 for an unknown keyword (after a
// message box naming the line).
bool LoadFlashParamFile(const std::string& path, PortSlot& slot, ParamBlock& image, GeometryList& geometry,
                        UiPort& ui);
// The configured flash file (INI_PATH/INI_FILENAME) or sorting file (SORTINI_PATH/SORTINI_FILENAME).
bool LoadFlashParams(FlashParamSource which, PortSlot& slot, const ProductionConfig& config, ParamBlock& image,
                     GeometryList& geometry, UiPort& ui);

// Image bytes 1010-1023 for the default DRAM (unique number 0, 32 MB).
void WriteDramDefaults(ParamBlock& image);

// Loads a DRAM parameter file into the image; errors 55 and 56 as above.
bool LoadDramParamFile(const std::string& path, PortSlot& slot, ParamBlock& image, UiPort& ui);
// The configured DRAM file, or the defaults when DRAMINI_PATH or DRAMINI_FILENAME is empty.
// The DRAM size in MB (image byte 1012) is handed back for the caller's run rather than
// written into the shared configuration record, which concurrent workers read.
bool LoadDramParams(ParamBlock& image, PortSlot& slot, const ProductionConfig& config, UiPort& ui,
                    uint32_t& dramSizeMb);

}  // namespace nalor
