#pragma once
// What a lenient number reader made of a value text, and whether that differs from what the
// text says: the loaders read "thirty" as 0 and "4l52" as 4 without a word; these checks put
// that into words.
#include <cstdint>
#include <string>
#include <string_view>

namespace nalor {

enum class NumberSyntax {
    HexOrDecimal,  // configuration files (ParseNumber): 0x hexadecimal or decimal, wraps at 32 bits
    ParamValue,    // parameter files (ParseParamValue): the same, but too large gives 0xFFFFFFFF
    Decimal,       // settings integers (GetPrivateProfileInt): optional sign, decimal, wraps
};

struct NumberReading {
    uint32_t value = 0;    // what the reader makes of the text, in 32 bits
    std::string problem;   // empty when the text is a clean number that fits; else why not
};

// bits: the width the value is kept in (8, 16 or 32); a wider value is reported with the low
// bits that are kept. Text after the number that begins with ';' (after blanks) is a comment
// and no problem.
NumberReading ReadNumberText(std::string_view text, NumberSyntax syntax, unsigned bits = 32);

// "30", or "276447231 (0x107A3FFF)" for values above 9.
std::string NumberWords(uint64_t value);

}  // namespace nalor
