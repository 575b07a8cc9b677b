/*
 * Holds a profile's full text plus an index of line spans that index() builds; lookups go through
 * lower-case maps of sections and their first keys and read values straight out of text_. Spans
 * are offsets, not pointers, so a copied profile stays valid, but any edit moves them: setString
 * changes text_ and then rebuilds the whole index. The path functions Load the file, read or
 * change it, and replace the file as a whole through WriteFileWhole.
 */
#include "platform/ProfileFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/AtomicFile.h"

namespace nalor {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// ASCII only: other bytes compare as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

bool HasLineBreak(std::string_view s) {
    return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos;
}

// Trims blanks from both ends of [begin, end) in text.
void Trim(std::string_view text, size_t& begin, size_t& end) {
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
}

}  // namespace

ProfileFile ProfileFile::Parse(std::string_view text) {
    ProfileFile profile;
    profile.text_.assign(text.data(), text.size());
    profile.index();
    return profile;
}

void ProfileFile::index() {
    lines_.clear();
    sections_.clear();
    sectionIndex_.clear();
    const std::string_view text = text_;
    size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.begin = pos;
        // For "a=1\r\nb" the first line has begin 0, contentEnd 3 and next 5; the last line has
        // contentEnd and next both at the text's end.
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            line.contentEnd = line.next = text.size();
        } else {
            line.next = lf + 1;
            line.contentEnd = (lf > pos && text[lf - 1] == '\r') ? lf - 1 : lf;
        }
        pos = line.next;

        size_t begin = line.begin, end = line.contentEnd;
        // The byte-order mark is skipped on the first line only, so "[net]" right after it is
        // still a header.
        if (line.begin == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") begin = 3;  // UTF-8 mark
        Trim(text, begin, end);
        if (begin < end && text[begin] == '[') {
            // The last ']' on the line closes the name: "[a]b]" names "a]b", and "[a] ; x" names
            // "a". A line without a ']' after its '[' is no header, but it may still hold a key.
            size_t close = text.substr(0, end).rfind(']');
            if (close != std::string_view::npos && close > begin) {
                line.isSection = true;
                line.name = {begin + 1, close};
                Trim(text, line.name.begin, line.name.end);
            }
        }
        if (!line.isSection) {
            // The first '=' splits the line: "a=b=c" is key "a" with value "b=c". A line without
            // '=' is neither key nor header.
            size_t eq = text.substr(0, end).find('=', begin);
            if (eq != std::string_view::npos) {
                line.isKey = true;
                line.name = {begin, eq};
                Trim(text, line.name.begin, line.name.end);
                line.value = {eq + 1, end};
                Trim(text, line.value.begin, line.value.end);
            }
        }

        const size_t lineIndex = lines_.size();
        lines_.push_back(line);
        // emplace keeps an existing entry, so the first section of a name and the first key within
        // it win. Keys above the first header belong to no section and cannot be found.
        if (line.isSection) {
            Section section;
            section.headerLine = section.lastLine = lineIndex;
            sections_.push_back(std::move(section));
            std::string name = LowerCopy(text.substr(line.name.begin, line.name.end - line.name.begin));
            sectionIndex_.emplace(std::move(name), sections_.size() - 1);
        } else if (!sections_.empty()) {
            Section& section = sections_.back();
            // lastLine also runs over blank and comment lines up to the next header.
            section.lastLine = lineIndex;
            if (line.isKey) {
                std::string name =
                    LowerCopy(text.substr(line.name.begin, line.name.end - line.name.begin));
                section.keys.emplace(std::move(name), lineIndex);
            }
        }
    }
}

// The query is trimmed and lower-cased, so " Net " finds "[net]".
const ProfileFile::Section* ProfileFile::findSection(std::string_view section) const {
    std::string name(section);
    size_t b = 0, e = name.size();
    Trim(name, b, e);
    auto it = sectionIndex_.find(LowerCopy(std::string_view(name).substr(b, e - b)));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const ProfileFile::Line* ProfileFile::findKey(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    size_t b = 0, e = key.size();
    Trim(key, b, e);
    auto it = s->keys.find(LowerCopy(key.substr(b, e - b)));
    return it == s->keys.end() ? nullptr : &lines_[it->second];
}

std::string_view ProfileFile::valueOf(const Line& line) const {
    std::string_view value(text_.data() + line.value.begin, line.value.end - line.value.begin);
    // Quotes are stripped only when both ends match: "'a'" gives a, while "'a\"" and a lone quote
    // stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

bool ProfileFile::hasKey(std::string_view section, std::string_view key) const {
    return findKey(section, key) != nullptr;
}

size_t ProfileFile::readString(std::string_view section, std::string_view key,
                               std::string_view def, char* out, size_t outSize) const {
    if (!out || outSize == 0) return 0;
    const Line* line = findKey(section, key);
    std::string_view value = line ? valueOf(*line) : def;
    // outSize 4 with value "hello" copies "hel" and the terminator, and returns 3.
    size_t n = value.size() < outSize - 1 ? value.size() : outSize - 1;
    if (n) std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return n;
}

std::string ProfileFile::getString(std::string_view section, std::string_view key,
                                   std::string_view def) const {
    const Line* line = findKey(section, key);
    return std::string(line ? valueOf(*line) : def);
}

int32_t ProfileFile::readInt(std::string_view section, std::string_view key, int32_t def) const {
    const Line* line = findKey(section, key);
    if (!line) return def;
    std::string_view value = valueOf(*line);
    if (value.empty()) return def;
    size_t i = 0;
    bool negative = false;
    if (value[0] == '-' || value[0] == '+') {
        negative = value[0] == '-';
        ++i;
    }
    // Unsigned arithmetic wraps: "4294967297" gives 1, "-12x" gives -12, and "x" or "-" give 0.
    uint32_t result = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        result = result * 10u + uint32_t(value[i] - '0');
    if (negative) result = 0u - result;
    return static_cast<int32_t>(result);
}

std::string ProfileFile::lineEnding() const {
    for (const Line& line : lines_) {
        // The first line with a line end sets the style; text with no line break gets CR LF.
        if (line.next > line.contentEnd) return text_.substr(line.contentEnd, line.next - line.contentEnd);
    }
    return "\r\n";
}

bool ProfileFile::setString(std::string_view section, std::string_view key,
                            std::string_view value) {
    size_t sb = 0, se = section.size(), kb = 0, ke = key.size();
    Trim(section, sb, se);
    Trim(key, kb, ke);
    // kb < ke here, so key[kb] exists. A key starting with '[' would be read back as a header, so
    // it is refused.
    if (sb == se || kb == ke || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        key[kb] == '[') {
        return false;
    }
    section = section.substr(sb, se - sb);
    key = key.substr(kb, ke - kb);
    // Taken before the edit, while the line offsets still match text_.
    const std::string eol = lineEnding();

    if (const Line* line = findKey(section, key)) {
        // Keep the line's own spelling up to the value and its line end.
        size_t valueStart = line->value.begin;
        // An empty value's span sits at the trimmed line end, so the replacement starts right
        // after '=' and the blanks there go. A non-empty value keeps the spacing before it: "a =
        // 1" becomes "a = 2".
        if (line->value.begin == line->value.end) {
            valueStart = text_.find('=', line->name.end) + 1;
        }
        text_.replace(valueStart, line->contentEnd - valueStart, value);
    } else if (const Section* s = findSection(section)) {
        // The new key goes after the section's last non-blank line, so blank lines before the next
        // header stay below it; it goes after the header when the section has no such line.
        size_t after = s->headerLine;
        for (size_t i = s->lastLine; i > s->headerLine; --i) {
            const Line& l = lines_[i];
            size_t b = l.begin, e = l.contentEnd;
            Trim(text_, b, e);
            if (b < e) {
                after = i;
                break;
            }
        }
        const Line& anchor = lines_[after];
        std::string insert;
        // The last line has no line end, so one is added before the new key.
        if (anchor.next == anchor.contentEnd) insert += eol;  // last line without a line end
        insert.append(key).append("=").append(value).append(eol);
        text_.insert(anchor.next, insert);
    } else {
        // A text that does not end in '\n' gets a line end before the new section.
        if (!text_.empty() && text_.back() != '\n') text_ += eol;
        text_.append("[").append(section).append("]").append(eol);
        text_.append(key).append("=").append(value).append(eol);
    }
    // Every stored offset after the edit has moved, so the index is rebuilt.
    index();
    return true;
}

bool ProfileFile::Load(const std::string& path, ProfileFile& out) {
    // Reset first, so every failure leaves an empty profile.
    out = ProfileFile();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    out = Parse(data);
    return true;
}

size_t ReadProfileString(std::string_view section, std::string_view key, std::string_view def,
                         char* out, size_t outSize, const std::string& path) {
    ProfileFile profile;
    // The result is ignored: an unreadable file leaves an empty profile, which gives def.
    ProfileFile::Load(path, profile);
    return profile.readString(section, key, def, out, outSize);
}

int32_t ReadProfileInt(std::string_view section, std::string_view key, int32_t def,
                       const std::string& path) {
    ProfileFile profile;
    ProfileFile::Load(path, profile);
    return profile.readInt(section, key, def);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path, int* error) {
    int ignored = 0;
    // failure refers to the caller's int when given, otherwise to a local.
    int& failure = error != nullptr ? *error : ignored;
    failure = 0;
    ProfileFile profile;
    if (!ProfileFile::Load(path, profile)) {
        // Only a missing file may be created; one that exists but cannot be read is left alone.
        std::error_code ec;
        // symlink_status does not follow links, so a dangling symlink counts as existing and gives
        // EIO. A status that cannot be read does too, since it does not report not_found.
        if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
            failure = EIO;
            return false;
        }
    } else if (profile.hasKey(section, key) && profile.getString(section, key, "") == value) {
        // The key already reads as the value: the file is not touched at all.
        return true;
    }
    const std::string before = profile.text();
    if (!profile.setString(section, key, value)) {
        failure = EINVAL;
        return false;
    }
    // setString can leave the text unchanged, such as when writing "'x'" over "'x'". An existing
    // file then is not rewritten.
    if (profile.text() == before && std::filesystem::exists(path)) return true;
    failure = WriteFileWhole(path, profile.text());
    return failure == 0;
}

}  // namespace nalor
