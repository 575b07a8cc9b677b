#pragma once
// The lines of an INI-style file as the profile reader sees them (ProfileFile): sections,
// KEY=value lines with trimmed names and values (one pair of matching quotes dropped), and the
// lines it passes over. Kept with their line numbers, so that a check can say where.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nalor {

enum class IniLineKind {
    Blank,    // empty or only blanks
    Comment,  // begins with ';' or '#' and holds no '=' (one with '=' is a key to the reader)
    Section,  // [NAME]
    Key,      // NAME=value
    Other,    // anything else: the reader ignores it
};

struct IniLine {
    size_t number = 0;  // 1-based
    IniLineKind kind = IniLineKind::Blank;
    std::string name;   // section or key name
    std::string value;  // key value as read
    std::string text;   // the whole line, trimmed
};

std::vector<IniLine> ScanIniLines(std::string_view text);

// Case-insensitive name comparison, as the profile reader compares section and key names.
bool SameIniName(std::string_view a, std::string_view b);

}  // namespace nalor
