/*
 * Formats printf-style text into a std::string of exactly the needed length, measuring first and
 * then writing.
 */
#include "tools/OdbtText.h"

#include <cstdarg>
#include <cstdio>

namespace nalor {

std::string OdbtText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The copy is needed because the measuring call consumes args.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        // The extra byte holds the terminating NUL, which is trimmed below. When n is 0 or
        // negative, the result is an empty string.
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(n));
    }
    va_end(again);
    return text;
}

}  // namespace nalor
