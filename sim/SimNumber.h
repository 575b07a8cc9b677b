#pragma once
// Numbers in profile texts: decimal, or hexadecimal after 0x; the whole text must be the number.
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace nalor::sim {

inline bool ParseSimNumber(std::string_view text, uint64_t& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace nalor::sim
