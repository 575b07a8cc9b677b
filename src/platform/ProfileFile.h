#pragma once
// INI-style profile files with the semantics of the Windows private-profile functions:
// section and key names compare case-insensitively, the first section of a name and the
// first key of a name in it win, values lose surrounding blanks and one pair of matching
// quotes, a missing key gives the caller's default, and a read is cut to the caller's buffer.
// A write changes one key line in place and keeps every other byte of the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nalor {

class ProfileFile {
public:
    ProfileFile() = default;

    // Any bytes are accepted; lines end at LF, a CR before it belongs to the line end.
    static ProfileFile Parse(std::string_view text);
    // Reads the whole file. False (and an empty profile) when it cannot be read.
    static bool Load(const std::string& path, ProfileFile& out);

    // GetPrivateProfileString: copies at most outSize - 1 characters and a terminator into
    // out and returns the number of characters copied. outSize 0 copies nothing.
    size_t readString(std::string_view section, std::string_view key, std::string_view def,
                      char* out, size_t outSize) const;
    template <size_t N>
    size_t readString(std::string_view section, std::string_view key, std::string_view def,
                      char (&out)[N]) const {
        return readString(section, key, def, out, N);
    }
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view def) const;
    // GetPrivateProfileInt: def when the key is missing or its value is empty; otherwise an
    // optional sign and the leading decimal digits (none gives 0), wrapping at 32 bits.
    int32_t readInt(std::string_view section, std::string_view key, int32_t def) const;
    bool hasKey(std::string_view section, std::string_view key) const;

    // WritePrivateProfileString for one key: replaces the value of an existing key line,
    // appends the key after the last line of its section, or appends the section at the end.
    // False for names or values that would break the file's structure (line breaks, '=' or
    // ']' in names, empty names).
    bool setString(std::string_view section, std::string_view key, std::string_view value);

    const std::string& text() const { return text_; }

private:
    struct Span {
        size_t begin = 0;
        size_t end = 0;
    };
    struct Line {
        size_t begin = 0;       // first byte of the line
        size_t contentEnd = 0;  // first byte of the line end (CR LF or LF), or the text's end
        size_t next = 0;        // first byte of the next line
        bool isSection = false;
        bool isKey = false;
        Span name;   // section or key name, trimmed
        Span value;  // key value, trimmed
    };
    struct Section {
        size_t headerLine = 0;
        size_t lastLine = 0;  // last line before the next section header
        std::unordered_map<std::string, size_t> keys;  // lower-case name -> first key line
    };

    void index();
    const Section* findSection(std::string_view section) const;
    const Line* findKey(std::string_view section, std::string_view key) const;
    std::string_view valueOf(const Line& line) const;
    std::string lineEnding() const;

    std::string text_;
    std::vector<Line> lines_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_;  // lower-case name -> first section
};

// The path-based forms of the Windows functions. Each call reads the file once; a write
// reads, updates and replaces it. A file that cannot be read gives the defaults.
size_t ReadProfileString(std::string_view section, std::string_view key, std::string_view def,
                         char* out, size_t outSize, const std::string& path);
int32_t ReadProfileInt(std::string_view section, std::string_view key, int32_t def,
                       const std::string& path);
// Creates the file when missing. A key that already reads as value leaves the file untouched;
// otherwise the whole file is replaced at once (WriteFileWhole), so a failed write leaves the
// old file whole. False when the name or value is refused (error EINVAL), when an existing file
// cannot be read (EIO; it is then left alone) or when the file cannot be written (the write's
// errno, such as ENOSPC). error, when given, is 0 on success.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path, int* error = nullptr);

}  // namespace nalor
