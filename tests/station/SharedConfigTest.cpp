/*
 * Checks SharedConfig's port serials: long values are cut to fit, a shorter value clears the bytes
 * of the longer one before it, and port numbers -1 and 16 are refused. It also checks that
 * snapshot returns a detached copy and that update and setPortSerial, called from eight threads at
 * once, lose no change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config/SharedConfig.h"

namespace nalor {
namespace {

TEST(SharedConfig, PortSerialIsBoundedAndPortChecked) {
    SharedConfig shared;
    // A 26-letter serial is still accepted; only its first 20 characters are kept.
    EXPECT_TRUE(shared.setPortSerial(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(shared.portSerial(0), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_TRUE(shared.setPortSerial(0, "SHORT"));
    ProductionConfig c = shared.snapshot();
    EXPECT_STREQ(c.portSerial[0], "SHORT");
    EXPECT_EQ(c.portSerial[0][kSerialSize - 1], '\0');
    // "SHORT" ends at index 5, so every byte from index 6 on must be zero: nothing of the earlier
    // 20-character serial may survive.
    EXPECT_EQ(std::string(c.portSerial[0] + 6, kSerialSize - 6), std::string(kSerialSize - 6, '\0'));
    EXPECT_FALSE(shared.setPortSerial(-1, "X"));
    EXPECT_FALSE(shared.setPortSerial(16, "X"));
    // Reading an out-of-range port gives an empty string, not an error.
    EXPECT_EQ(shared.portSerial(16), "");
}

TEST(SharedConfig, SnapshotIsACopyAndUpdateRunsUnderTheLock) {
    ProductionConfig initial;
    std::strcpy(initial.serial, "SN1");
    SharedConfig shared(initial);
    ProductionConfig copy = shared.snapshot();
    // Only the copy changes, so the shared base serial stays "SN1".
    std::strcpy(copy.serial, "changed");
    EXPECT_EQ(shared.baseSerial(), "SN1");

    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                shared.update([](ProductionConfig& c) { ++c.loop; });
                // Each thread writes only its own port t, so the last write on port 7 is that
                // thread's final one, with i = 199.
                shared.setPortSerial(t, "P" + std::to_string(i));
                (void)shared.snapshot();
            }
        });
    }
    // Clearing the vector destroys the jthreads, which joins them, so every increment is done
    // before the checks.
    threads.clear();
    // update returns the lambda's result: 8 threads × 200 increments give 1600.
    EXPECT_EQ(shared.update([](ProductionConfig& c) { return c.loop; }), 1600u);
    EXPECT_EQ(shared.portSerial(7), "P199");
}

}  // namespace
}  // namespace nalor
