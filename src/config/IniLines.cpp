/*
 * Splits a text into trimmed lines and classifies each as blank, section, key, comment or other,
 * in that order of precedence, keeping 1-based line numbers; SameIniName is the ASCII
 * case-insensitive name comparison used with them.
 */
#include "config/IniLines.h"

namespace nalor {
namespace {

// '\r' counts as a blank, so CR LF line ends trim away and each line keeps only its content.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool SameIniName(std::string_view a, std::string_view b) {
    // Names of different lengths differ at once; only ASCII letters fold, so other bytes must
    // match exactly.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::vector<IniLine> ScanIniLines(std::string_view text) {
    std::vector<IniLine> lines;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t pos = 0;
    size_t number = 0;
    while (pos < text.size()) {
        // Lines split on LF only; a last line without LF is still scanned, and a trailing LF adds
        // no empty line.
        size_t lf = text.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view content = Trim(text.substr(pos, end - pos));
        pos = lf == std::string_view::npos ? text.size() : lf + 1;

        IniLine line;
        line.number = ++number;
        line.text = std::string(content);
        // The last ']' closes the name, so text after it is dropped: "[A]x" is section A, and
        // "[A=B]" is a section, not a key.
        const size_t close = content.rfind(']');
        const size_t eq = content.find('=');
        if (content.empty()) {
            line.kind = IniLineKind::Blank;
        } else if (content.front() == '[' && close != std::string_view::npos && close > 0) {
            line.kind = IniLineKind::Section;
            line.name = std::string(Trim(content.substr(1, close - 1)));
        } else if (eq != std::string_view::npos) {
            line.kind = IniLineKind::Key;
            line.name = std::string(Trim(content.substr(0, eq)));
            std::string_view value = Trim(content.substr(eq + 1));
            // Exactly one pair of matching quotes is removed: "\"abc\"" gives abc, while "'abc\""
            // stays as written.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            line.value = std::string(value);
        } else if (content.front() == ';' || content.front() == '#') {
            line.kind = IniLineKind::Comment;
        } else {
            line.kind = IniLineKind::Other;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace nalor
