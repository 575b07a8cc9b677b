/*
 * Checks that a kernel release string is parsed into major, minor and build numbers plus a system
 * name.
 */
#include <gtest/gtest.h>

#include "platform/SystemVersion.h"

namespace nalor {
namespace {

TEST(SystemVersion, ReleaseNumbers) {
    struct Case {
        const char* release;
        int major, minor, build;
    };
    // Only the leading dotted numbers count: text after them is ignored, a missing part is 0, a
    // fourth number is dropped, and an oversized major is capped at 999999.
    const Case cases[] = {
        {"6.8.0-45-generic", 6, 8, 0},
        {"5.15.167.4-microsoft-standard-WSL2", 5, 15, 167},
        {"6.1", 6, 1, 0},
        {"4.19-rc3", 4, 19, 0},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"99999999999.1.2", 999999, 1, 2},
    };
    for (const Case& c : cases) {
        SystemVersion v = ParseKernelRelease("Linux", c.release);
        EXPECT_EQ(v.major, c.major) << c.release;
        EXPECT_EQ(v.minor, c.minor) << c.release;
        EXPECT_EQ(v.build, c.build) << c.release;
        EXPECT_EQ(v.name, "Linux");
    }
    // An empty system name becomes "unknown".
    EXPECT_EQ(ParseKernelRelease("", "1.2.3").name, "unknown");
    EXPECT_FALSE(ReadSystemVersion().name.empty());
}

}  // namespace
}  // namespace nalor
