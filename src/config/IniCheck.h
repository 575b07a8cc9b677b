#pragma once
// Checks an INI-style file against the sections and keys its reader knows, and says in one
// line per finding what the reader would silently do instead: ignore an unknown or repeated
// key or section, read a bad number as its leading digits or 0, cut a long text.
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/IniLines.h"

namespace nalor {

enum class IniValueKind {
    Text,          // limit: the most characters the field keeps (0: no limit)
    Number,        // 0x hexadecimal or decimal; limit: the bits kept
    Decimal,       // optional sign and decimal digits; limit: the bits kept
    DecimalOrHex,  // decimal, or hexadecimal after 0x; only zero or non-zero matters
};

struct IniKeyRule {
    std::string_view name;
    IniValueKind kind;
    unsigned limit;
};

struct IniSectionRule {
    std::string_view name;
    std::span<const IniKeyRule> keys;
    bool testPatterns = false;  // also holds TEST_PATTERN0, TEST_PATTERN1, ... (8-bit numbers)
};

struct IniCheck {
    std::vector<std::string> warnings;
    std::vector<IniLine> lines;
    // The line the reader takes for a key (the first of its name in the first section of its
    // name), by upper-case "SECTION/KEY".
    std::map<std::string, size_t> keyLines;

    const IniLine* keyLine(std::string_view section, std::string_view key) const;
    // "label:12: " for a line, "label: " without one.
    std::string where(size_t lineNumber) const;
    std::string label;
};

IniCheck CheckIniText(std::string_view label, std::string_view text, std::span<const IniSectionRule> sections);

// The pattern number of a TEST_PATTERNn key as the loader spells it (decimal, no leading
// zeros), or -1.
long TestPatternIndex(std::string_view key);

}  // namespace nalor
