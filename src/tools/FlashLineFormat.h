/*
 * Builds printf-formatted strings of any length for the list lines.
 */
#pragma once
// printf-style list lines for the flash analysis and flash data pages.
#include <cstdarg>
#include <cstdio>
#include <string>

namespace nalor {

__attribute__((format(printf, 1, 2))) inline std::string FlashLine(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // An encoding error gives an empty string.
    if (length < 0) return {};
    // Text that fits the 256-byte buffer is returned as is. Longer text is formatted a second time
    // into a string of length + 1 bytes, and then the terminator is trimmed off.
    if (size_t(length) < sizeof buffer) return std::string(buffer, size_t(length));
    std::string text(size_t(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(size_t(length));
    return text;
}

}  // namespace nalor
