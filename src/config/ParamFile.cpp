/*
 * Reads parameter text through a bounded line reader and splits each line into a keyword and a
 * value. The keyword is looked up in the flash or DRAM table, and the value goes into the image at
 * the row's offset and width and, for a row with a geometry code, into the geometry list.
 * LoadParamFile ties together opening the file, choosing the table and applying the text, and it
 * reports the first unknown keyword. DRAM loading falls back to built-in defaults when no file is
 * configured.
 */
#include "config/ParamFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <system_error>

#include "config/DramKeywordTable.h"
#include "config/FlashKeywordTable.h"
#include "config/ProductionConfig.h"
#include "platform/PathJoin.h"

namespace nalor {

namespace {

// Because '=' is a separator, "KEY=5", "KEY = 5" and "KEY 5" all give the same two tokens.
constexpr std::string_view kSeparators = " \t\n=";

std::string_view NextToken(std::string_view& rest) {
    size_t start = rest.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    size_t end = rest.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view token = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return token;
}

int DigitValue(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d >= 0 && unsigned(d) < base ? d : -1;
}

// Reads one line of at most kMaxParamLineLength characters; the rest of a longer line is read
// and dropped, so line numbers stay those of the file. False at the end of the input.
bool ReadBoundedLine(std::streambuf& in, std::string& line) {
    using Traits = std::char_traits<char>;
    line.clear();
    size_t total = 0;
    bool any = false;
    for (;;) {
        Traits::int_type c = in.sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) break;
        any = true;
        char ch = Traits::to_char_type(c);
        if (ch == '\n') break;
        ++total;
        // One character beyond the limit is kept, so a line of exactly 511 characters plus a CR
        // loses only its CR.
        if (line.size() <= kMaxParamLineLength) line.push_back(ch);  // one spare for a CR
    }
    // The CR is stripped only when the line was not cut, because after a cut the last kept
    // character is not the line end.
    if (total == line.size() && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxParamLineLength) line.resize(kMaxParamLineLength);
    // any is true for an empty line as well, so only the end of input stops the caller's loop.
    return any;
}

// strnlen bounds the read, so a field that fills its array without a terminating zero still gives
// at most kPathSize characters.
std::string BoundedText(const char* field) { return std::string(field, strnlen(field, kPathSize)); }

bool OpenParamFile(const std::string& path, std::ifstream& in) {
    std::error_code ec;
    // A folder is turned down here, so it reports OpenFailed instead of being read; the error_code
    // overload does not throw.
    if (path.empty() || std::filesystem::is_directory(path, ec)) return false;
    in.open(path, std::ios::in | std::ios::binary);
    return in.is_open();
}

ParamLoadResult LoadParamFile(const std::string& path, ParamFileKind kind, ParamBlock& image,
                              GeometryList* geometry) {
    ParamLoadResult result;
    result.kind = kind;
    result.path = path;
    std::ifstream in;
    if (!OpenParamFile(path, in)) {
        result.status = ParamLoadStatus::OpenFailed;
        return result;
    }
    const auto table = kind == ParamFileKind::Flash ? FlashKeywordTable() : DramKeywordTable();
    // Lines before an unknown keyword are already written into the image when FormatError is
    // returned.
    ParamTextResult text = ApplyParamText(in, table, image, geometry);
    if (!text.ok) {
        result.status = ParamLoadStatus::FormatError;
        result.line = text.errorLine;
        result.lineText = std::move(text.errorText);
    }
    return result;
}

}  // namespace

uint32_t ParseParamValue(std::string_view text) {
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    for (char c : text) {
        int d = DigitValue(c, base);
        if (d < 0) break;
        value = value * base + unsigned(d);
        // Saturates as soon as the value passes 32 bits, so "0x1FFFFFFFF" gives 0xFFFFFFFF; "4l52"
        // stops at the l and gives 4.
        if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return uint32_t(value);
}

ParamLine ParseParamLine(std::string_view line, std::span<const ParamKeyword> table) {
    if (line.size() > kMaxParamLineLength) line = line.substr(0, kMaxParamLineLength);
    std::string_view rest = line;
    std::string_view keyword = NextToken(rest);
    // A first token that starts with ';' marks a comment, with or without blanks before it.
    if (keyword.empty() || keyword.front() == ';') return {};
    for (const ParamKeyword& row : table) {
        // A missing value, or one that starts with ';', parses as 0.
        if (row.name == keyword) return {ParamLineKind::Value, &row, ParseParamValue(NextToken(rest))};
    }
    return {ParamLineKind::Unknown, nullptr, 0};
}

ParamTextResult ApplyParamText(std::istream& in, std::span<const ParamKeyword> table, ParamBlock& image,
                               GeometryList* geometry) {
    ParamTextResult result;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) return result;
    std::string line;
    size_t lineNumber = 0;
    while (ReadBoundedLine(*buffer, line)) {
        // The count includes skipped lines, so errorLine matches the file's own numbering, blank
        // and comment lines included.
        ++lineNumber;
        ParamLine parsed = ParseParamLine(line, table);
        if (parsed.kind == ParamLineKind::Skip) continue;
        if (parsed.kind == ParamLineKind::Unknown) {
            result.ok = false;
            result.errorLine = lineNumber;
            result.errorText = line;
            return result;
        }
        const ParamKeyword& row = *parsed.keyword;
        // geometryCode 0 means no geometry entry and kNoOffset means no image field, so a row can
        // feed either one or both. put writes nothing for a field outside the block.
        if (row.geometryCode != 0 && geometry != nullptr) geometry->record(row.geometryCode, parsed.value);
        if (row.offset != kNoOffset) image.put(size_t(row.offset), row.width, parsed.value);
    }
    return result;
}

ParamLoadResult ReadFlashParamFile(const std::string& path, ParamBlock& image, GeometryList& geometry) {
    // The list is cleared before the open, so after a failed open it is empty rather than holding
    // an earlier file's entries.
    geometry.clear();
    return LoadParamFile(path, ParamFileKind::Flash, image, &geometry);
}

std::string FlashParamPath(FlashParamSource which, const ProductionConfig& config, std::string_view stationFolder) {
    return ResolvePath(stationFolder,
                       which == FlashParamSource::Sorting
                           ? JoinPath(BoundedText(config.sortIniPath), BoundedText(config.sortIniFileName))
                           : JoinPath(BoundedText(config.iniPath), BoundedText(config.iniFileName)));
}

void WriteDramDefaults(ParamBlock& image) {
    static constexpr uint8_t kDefaults[] = {0x00, 0x00, 0x20, 0x02, 0x30, 0x03, 0x06,
                                            0x00, 0x03, 0x72, 0x03, 0x72, 0x5A, 0x18};
    // The defaults must end exactly at the end of the block; bytes before kDramUniqueOffset are
    // left as they are.
    static_assert(kDramUniqueOffset + sizeof kDefaults == kParamBlockSize);
    std::memcpy(image.bytes.data() + kDramUniqueOffset, kDefaults, sizeof kDefaults);
}

ParamLoadResult ReadDramParamFile(const std::string& path, ParamBlock& image) {
    return LoadParamFile(path, ParamFileKind::Dram, image, nullptr);
}

ParamLoadResult ReadDramParams(ParamBlock& image, const ProductionConfig& config, uint32_t& dramSizeMb,
                               std::string_view stationFolder) {
    std::string folder = BoundedText(config.dramIniPath);
    std::string name = BoundedText(config.dramIniFileName);
    if (folder.empty() || name.empty()) {
        WriteDramDefaults(image);
        dramSizeMb = kDefaultDramSizeMb;
        return {};
    }
    ParamLoadResult result = ReadDramParamFile(ResolvePath(stationFolder, JoinPath(folder, name)), image);
    // Only one image byte is read, so the size is at most 255 MB. After a failed load, dramSizeMb
    // is left unchanged.
    if (result.ok()) dramSizeMb = image.bytes[kDramSizeOffset];
    return result;
}

}  // namespace nalor
