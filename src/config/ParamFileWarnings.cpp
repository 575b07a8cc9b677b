/*
 * Rereads a parameter file with the loader's tokenising and reports, per line as "name:line: ",
 * what the loader does silently: cut lines, unknown keywords, missing values, unclean or too-wide
 * numbers and extra tokens. Unlike the loader, it carries on past an unknown keyword.
 */
#include "config/ParamFileWarnings.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "config/DramKeywordTable.h"
#include "config/FlashKeywordTable.h"
#include "config/NearestName.h"
#include "config/NumberText.h"

namespace nalor {
namespace {

// These are the loader's separators, so both see the same tokens.
constexpr std::string_view kSeparators = " \t\n=";

std::vector<std::string_view> Tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    size_t pos = 0;
    while ((pos = line.find_first_not_of(kSeparators, pos)) != std::string_view::npos) {
        size_t end = line.find_first_of(kSeparators, pos);
        if (end == std::string_view::npos) end = line.size();
        tokens.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

const ParamKeyword* Find(std::span<const ParamKeyword> table, std::string_view name) {
    for (const ParamKeyword& row : table)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

std::vector<std::string> ParamFileWarnings(const std::string& path, ParamFileKind kind) {
    const bool flash = kind == ParamFileKind::Flash;
    const std::string label = std::filesystem::path(path).filename().string();
    const std::span<const ParamKeyword> table = flash ? FlashKeywordTable() : DramKeywordTable();
    std::vector<std::string> warnings;

    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields only this one warning.
    if (!in) return {label + ": cannot be read"};
    std::vector<std::string_view> names;
    for (const ParamKeyword& row : table) names.push_back(row.name);

    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = label + ":" + std::to_string(number) + ": ";
        // The CR line end is dropped before the length check, as the loader's reader does for
        // lines it does not cut.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view text = line;
        if (text.size() > kMaxParamLineLength) {
            warnings.push_back(where + "line is " + std::to_string(text.size()) + " characters long; only the first " +
                               std::to_string(kMaxParamLineLength) + " are read");
            text = text.substr(0, kMaxParamLineLength);
        }
        const std::vector<std::string_view> tokens = Tokens(text);
        if (tokens.empty() || tokens[0].front() == ';') continue;
        const std::string keyword(tokens[0]);
        const ParamKeyword* row = Find(table, tokens[0]);
        if (row == nullptr) {
            // The match is case-sensitive like the table lookup, so a keyword that differs only in
            // letter case is suggested before any other.
            std::string_view near = NearestName(tokens[0], names, false);
            warnings.push_back(where + "unknown keyword " + keyword +
                               (near.empty() ? "" : " (did you mean " + std::string(near) + "?)") +
                               (flash ? "; every drive fails 0x36 here" : "; every drive fails 0x38 here"));
            continue;
        }
        // A value that starts with ';' is a comment, and ParseParamValue reads it as 0, so it
        // counts as missing.
        if (tokens.size() < 2 || tokens[1].front() == ';') {
            warnings.push_back(where + keyword + " has no value; read as 0");
            continue;
        }
        // Geometry-only rows are checked against 32 bits and the others against their width, e.g.
        // 16 bits for a 2-byte field.
        const unsigned bits = row->offset == kNoOffset ? 32u : row->width * 8u;
        NumberReading reading = ReadNumberText(tokens[1], NumberSyntax::ParamValue, bits);
        if (!reading.problem.empty()) warnings.push_back(where + keyword + " " + reading.problem);
        // ParseParamLine reads only the first two tokens, so a third one that is not a comment is
        // dropped.
        if (tokens.size() > 2 && tokens[2].front() != ';')
            warnings.push_back(where + keyword + ": '" + std::string(tokens[2]) + "' after the value is ignored");
    }
    return warnings;
}

}  // namespace nalor
