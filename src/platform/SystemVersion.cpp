/*
 * Reads the kernel's name and release through uname and takes up to three dot-separated leading
 * numbers of the release. A release that cannot be read gives zeros and "unknown".
 */
#include "platform/SystemVersion.h"

#include <sys/utsname.h>

#include <cstring>

namespace nalor {
namespace {

// Clamped at each digit so the value never overflows int.
constexpr int kNumberCap = 999999;

// The decimal number at pos (advancing past it), or 0 when there is none.
int TakeNumber(std::string_view text, size_t& pos) {
    int value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        // "99999999999" stops at 999999.
        if (value > kNumberCap) value = kNumberCap;
        ++pos;
    }
    return value;
}

}  // namespace

SystemVersion ParseKernelRelease(std::string_view name, std::string_view release) {
    SystemVersion version;
    version.name = name.empty() ? std::string("unknown") : std::string(name);
    size_t pos = 0;
    // "6.8.0-45-generic" gives 6, 8 and 0; "6.8" leaves build 0; "6-rc1" gives 6, 0 and 0, since
    // reading stops at the first character that is not a '.'.
    int* fields[] = {&version.major, &version.minor, &version.build};
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= release.size() || release[pos] != '.') break;
            ++pos;
        }
        *fields[i] = TakeNumber(release, pos);
    }
    return version;
}

SystemVersion ReadSystemVersion() {
    struct utsname info;
    // strnlen below bounds each field to its array, even when a field lacks a terminator.
    std::memset(&info, 0, sizeof info);
    if (uname(&info) != 0) return ParseKernelRelease("", "");
    return ParseKernelRelease(std::string_view(info.sysname, strnlen(info.sysname, sizeof info.sysname)),
                              std::string_view(info.release, strnlen(info.release, sizeof info.release)));
}

}  // namespace nalor
