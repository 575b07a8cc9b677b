#pragma once
// The operating system's name and version for the run log's version line: on Linux the
// kernel's name and the major, minor and patch numbers of its release.
#include <string>
#include <string_view>

namespace nalor {

struct SystemVersion {
    int major = 0;
    int minor = 0;
    int build = 0;     // the release's patch number
    std::string name;  // the kernel's name, e.g. "Linux"
};

// Reads the running kernel's name and release; zeros and "unknown" when they cannot be read.
SystemVersion ReadSystemVersion();

// Takes the leading numbers of a release such as "6.8.0-45-generic"; a missing or malformed
// number stays 0 and the numbers are capped so that they print as int.
SystemVersion ParseKernelRelease(std::string_view name, std::string_view release);

}  // namespace nalor
