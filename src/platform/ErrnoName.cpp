/*
 * Turns an errno into its C library name, or a numbered fallback text.
 */
#include "platform/ErrnoName.h"

#include <cstring>

namespace nalor {

std::string ErrnoName(int error) {
    if (const char* name = strerrorname_np(error)) return name;
    return "errno " + std::to_string(error);
}

}  // namespace nalor
