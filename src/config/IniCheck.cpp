/*
 * Walks the scanned lines of an INI-style text once, tracking the known section it is in, and
 * turns every line the reader would skip or misread into a warning that starts with the label and
 * line number. The first accepted line of each SECTION/KEY is kept in keyLines so later checks can
 * find a key's value and line. Values are checked per key rule through ReadNumberText or a length
 * limit. Unknown names get a hint: the other section that knows the key, or the nearest known
 * name. TestPatternIndex decides which TEST_PATTERNn keys a section with testPatterns accepts.
 */
#include "config/IniCheck.h"

#include <algorithm>

#include "config/NearestName.h"
#include "config/NumberText.h"

namespace nalor {
namespace {

constexpr std::string_view kPatternPrefix = "TEST_PATTERN";
// Pattern numbers run 0..510; TestPatternIndex rejects 511 and above.
constexpr long kPatternLimit = 511;

// Only ASCII letters change, matching how SameIniName folds case, so two spellings of one name
// produce the same keyLines key.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Keeps a warning on one readable line: text over 60 characters is cut to 60 and followed by
// "...".
std::string Shown(std::string_view text) {
    constexpr size_t kMax = 60;
    return text.size() <= kMax ? std::string(text) : std::string(text.substr(0, kMax)) + "...";
}

// The first rule whose name matches case-insensitively, or null.
const IniKeyRule* FindKey(const IniSectionRule& section, std::string_view key) {
    for (const IniKeyRule& rule : section.keys)
        if (SameIniName(rule.name, key)) return &rule;
    return nullptr;
}

// An empty string means the value reads as written.
std::string ValueProblem(const IniKeyRule& rule, const std::string& value) {
    switch (rule.kind) {
    case IniValueKind::Text:
        // A limit of 0 means no limit; with limit 8, a 10-character value yields "is 10 characters
        // long; cut to 8: '<first 8>'".
        if (rule.limit != 0 && value.size() > rule.limit)
            return "is " + std::to_string(value.size()) + " characters long; cut to " + std::to_string(rule.limit) +
                   ": '" + Shown(value.substr(0, rule.limit)) + "'";
        return {};
    case IniValueKind::Number: return ReadNumberText(value, NumberSyntax::HexOrDecimal, rule.limit).problem;
    case IniValueKind::Decimal: return ReadNumberText(value, NumberSyntax::Decimal, rule.limit).problem;
    case IniValueKind::DecimalOrHex: {
        // The syntax follows the value's own 0x prefix, and 32 bits are always checked whatever
        // the rule's limit, since only zero or non-zero matters.
        const bool hex = value.size() >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        return ReadNumberText(value, hex ? NumberSyntax::HexOrDecimal : NumberSyntax::Decimal, 32).problem;
    }
    }
    return {};
}

}  // namespace

long TestPatternIndex(std::string_view key) {
    // At least one character must follow the prefix, and the prefix matches in any case.
    if (key.size() <= kPatternPrefix.size() || !SameIniName(key.substr(0, kPatternPrefix.size()), kPatternPrefix))
        return -1;
    std::string_view digits = key.substr(kPatternPrefix.size());
    // At most three digits and no leading zero except the single digit: TEST_PATTERN0 gives 0,
    // TEST_PATTERN07 and TEST_PATTERN1000 give -1.
    if (digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return -1;
    long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    // TEST_PATTERN510 gives 510, TEST_PATTERN511 gives -1.
    return n < kPatternLimit ? n : -1;
}

const IniLine* IniCheck::keyLine(std::string_view section, std::string_view key) const {
    // Builds the same upper-case "SECTION/KEY" form CheckIniText stores, so any spelling of the
    // names finds the entry.
    auto it = keyLines.find(Upper(section) + "/" + Upper(key));
    return it == keyLines.end() ? nullptr : &lines[it->second];
}

std::string IniCheck::where(size_t lineNumber) const {
    return lineNumber == 0 ? label + ": " : label + ":" + std::to_string(lineNumber) + ": ";
}

IniCheck CheckIniText(std::string_view label, std::string_view text, std::span<const IniSectionRule> sections) {
    IniCheck check;
    check.label = std::string(label);
    check.lines = ScanIniLines(text);

    // Known section names, gathered once for the nearest-name hints.
    std::vector<std::string_view> sectionNames;
    for (const IniSectionRule& s : sections) sectionNames.push_back(s.name);
    // The first line of each known section, by upper-case name, so a repeat can say where the
    // first one was.
    std::map<std::string, size_t> firstSectionLine;

    const IniSectionRule* current = nullptr;  // null: before any section, or one whose keys are ignored
    // inSection separates keys before any header, which are warned, from keys under an unknown or
    // repeated section, where current is null and the header already warned.
    bool inSection = false;
    auto warn = [&](const IniLine& line, const std::string& what) {
        check.warnings.push_back(check.where(line.number) + what);
    };

    for (size_t i = 0; i < check.lines.size(); ++i) {
        const IniLine& line = check.lines[i];
        switch (line.kind) {
        case IniLineKind::Blank:
        case IniLineKind::Comment:
            break;
        case IniLineKind::Other:
            warn(line, "'" + Shown(line.text) + "' is not KEY=value or [SECTION]; ignored");
            break;
        case IniLineKind::Section: {
            // Every header, even an unknown one, ends the previous section, so later keys are
            // never credited to it.
            inSection = true;
            current = nullptr;
            const auto rule = std::find_if(sections.begin(), sections.end(),
                                           [&](const IniSectionRule& s) { return SameIniName(s.name, line.name); });
            if (rule == sections.end()) {
                std::string_view near = NearestName(line.name, sectionNames, true);
                warn(line, "unknown section [" + line.name + "]" +
                               (near.empty() ? "" : " (did you mean [" + std::string(near) + "]?)") +
                               "; its keys are ignored");
                break;
            }
            auto [first, fresh] = firstSectionLine.emplace(Upper(rule->name), line.number);
            if (!fresh) {
                warn(line, "section [" + line.name + "] appears again (first at line " +
                               std::to_string(first->second) + "); its keys here are ignored");
                // current stays null, so every key under the repeated header is skipped without a
                // warning of its own.
                break;
            }
            current = &*rule;
            break;
        }
        case IniLineKind::Key: {
            if (!inSection) {
                warn(line, "key " + line.name + " comes before any section; ignored");
                break;
            }
            if (current == nullptr) break;  // told once at the section
            // A stand-by rule for TEST_PATTERNn keys (a number kept to 8 bits), used only when the
            // section has no explicit rule of that name; it lives for this line's iteration only,
            // as does the pointer to it.
            IniKeyRule patternRule{kPatternPrefix, IniValueKind::Number, 8};
            const IniKeyRule* rule = FindKey(*current, line.name);
            if (rule == nullptr && current->testPatterns && TestPatternIndex(line.name) >= 0) rule = &patternRule;
            if (rule == nullptr) {
                std::string hint;
                // First looks for another section that knows the key, then falls back to the
                // nearest key name in the current section.
                for (const IniSectionRule& other : sections) {
                    const bool pattern = other.testPatterns && TestPatternIndex(line.name) >= 0;
                    if (&other != current && (FindKey(other, line.name) != nullptr || pattern)) {
                        hint = " (it belongs in [" + std::string(other.name) + "])";
                        break;
                    }
                }
                if (hint.empty()) {
                    std::vector<std::string_view> names;
                    for (const IniKeyRule& k : current->keys) names.push_back(k.name);
                    std::string_view near = NearestName(line.name, names, true);
                    if (!near.empty()) hint = " (did you mean " + std::string(near) + "?)";
                }
                warn(line, "unknown key " + line.name + " in [" + std::string(current->name) + "]" + hint + "; ignored");
                break;
            }
            // Stores the index into lines rather than the line number; the first occurrence wins,
            // so a repeat is warned and its value is not checked.
            auto [first, fresh] = check.keyLines.emplace(Upper(current->name) + "/" + Upper(line.name), i);
            if (!fresh) {
                warn(line, "key " + line.name + " appears again in [" + std::string(current->name) +
                               "] (first at line " + std::to_string(check.lines[first->second].number) +
                               "); this value is ignored");
                break;
            }
            // Only the accepted first occurrence has its value checked.
            if (std::string problem = ValueProblem(*rule, line.value); !problem.empty())
                warn(line, line.name + " " + problem);
            break;
        }
        }
    }
    return check;
}

}  // namespace nalor
