/*
 * Formats printf-style arguments into a std::string by measuring the output first and then
 * printing into a buffer of that size. An encoding error or empty output returns an empty string.
 */
#pragma once
// printf-style formatting of the tools' output lines.
#include <cstdarg>
#include <cstdio>
#include <string>

namespace nalor {

__attribute__((format(printf, 1, 2))) inline std::string ToolFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A copy is measured because vsnprintf leaves the va_list it consumed unusable for the second
    // call.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // The extra byte holds the terminator vsnprintf writes; the next resize drops it from the
        // string.
        text.resize(size_t(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(length));
    }
    va_end(args);
    return text;
}

}  // namespace nalor
