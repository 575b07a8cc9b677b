/*
 * Turns a value text into a warning sentence. ReadNumberText scans the digits itself to see where
 * the number ends and whether it overflows. It takes the value from the same reader the loader
 * uses, narrows that value to the field width and names the first problem found.
 */
#include "config/NumberText.h"

#include <cstdio>

#include "config/ConfigFile.h"
#include "config/ParamFile.h"

namespace nalor {
namespace {

int DigitOf(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d >= 0 && unsigned(d) < base ? d : -1;
}

bool IsHexPrefix(std::string_view t) { return t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'); }

bool IsComment(std::string_view rest) {
    size_t i = rest.find_first_not_of(" \t");
    return i != std::string_view::npos && rest[i] == ';';
}

}  // namespace

std::string NumberWords(uint64_t value) {
    // 48 bytes hold the longest form: 20 decimal digits, 16 hex digits and the punctuation.
    char text[48];
    if (value <= 9) std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    else std::snprintf(text, sizeof text, "%llu (0x%llX)", static_cast<unsigned long long>(value),
                       static_cast<unsigned long long>(value));
    return text;
}

NumberReading ReadNumberText(std::string_view text, NumberSyntax syntax, unsigned bits) {
    NumberReading r;
    std::string_view digits = text;
    unsigned base = 10;
    bool negative = false;
    // Only the decimal syntax takes a sign; for the other two a leading sign means no digits at
    // all.
    if (syntax == NumberSyntax::Decimal) {
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
    } else if (IsHexPrefix(digits)) {
        base = 16;
        digits.remove_prefix(2);
    }
    size_t count = 0;
    uint64_t exact = 0;
    bool huge = false;
    while (count < digits.size() && DigitOf(digits[count], base) >= 0) {
        exact = exact * base + unsigned(DigitOf(digits[count], base));
        // Masking keeps exact below 2^32, so the next multiply by 16 cannot overflow 64 bits.
        if (exact > 0xFFFFFFFFull) {
            huge = true;
            exact &= 0xFFFFFFFFull;  // only whether it overflowed matters from here
        }
        ++count;
    }
    const std::string_view rest = digits.substr(count);

    switch (syntax) {
    case NumberSyntax::HexOrDecimal: r.value = ParseNumber(text); break;
    case NumberSyntax::ParamValue: r.value = ParseParamValue(text); break;
    case NumberSyntax::Decimal: {
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i) v = v * 10u + uint32_t(digits[i] - '0');
        // Wraps as unsigned, so "-1" reads as 0xFFFFFFFF.
        r.value = negative ? 0u - v : v;
        break;
    }
    }
    // With bits 8, "300" keeps 300 & 0xFF = 44.
    const uint32_t kept = bits >= 32 ? r.value : r.value & ((1u << bits) - 1u);
    const std::string quoted = "'" + std::string(text) + "'";

    if (text.empty()) {
        r.problem = "has no value; read as 0";
    } else if (syntax == NumberSyntax::Decimal && IsHexPrefix(text)) {
        r.problem = quoted + " is read as a decimal number: " + NumberWords(kept);
    } else if (count == 0) {
        r.problem = quoted + " is not a number; read as " + NumberWords(kept);
    } else if (!rest.empty() && !IsComment(rest)) {
        r.problem = quoted + " has '" + std::string(rest) + "' after the number; read as " + NumberWords(kept);
    } else if (huge) {
        r.problem = quoted + " does not fit " + std::to_string(bits >= 32 ? 32u : bits) + " bits; read as " + NumberWords(kept);
    } else if (kept != r.value || (negative && bits < 32)) {
        r.problem = quoted + " does not fit " + std::to_string(bits) + " bits; read as " + NumberWords(kept);
    }
    r.value = kept;
    return r;
}

}  // namespace nalor
