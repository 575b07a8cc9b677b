// One station per station folder: the lock file and what a second start sees.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "config/ConfigTestTemp.h"
#include "platform/InstanceLock.h"
#include "platform/UiPort.h"
#include "station/StationStartup.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;

// A second InstanceLock in the same process is refused while the first one holds the folder, so
// the lock separates objects and not only processes; a different folder gets a lock of its own.
TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstReleases) {
    const fs::path dir = FreshTestFolder();
    InstanceLock first;
    ASSERT_EQ(first.Acquire(dir.string()), InstanceLockResult::Acquired);
    // The lock file has a fixed name and lives inside the folder passed to Acquire.
    EXPECT_EQ(first.path(), (dir / "QZ7150_SH.lock").string());
    EXPECT_TRUE(fs::exists(dir / "QZ7150_SH.lock"));

    InstanceLock second;
    EXPECT_EQ(second.Acquire(dir.string()), InstanceLockResult::AlreadyRunning);
    // A refused Acquire leaves the object holding nothing, so the same object can try again later,
    // as it does after the release.
    EXPECT_FALSE(second.held());

    // Another folder is another station.
    const fs::path other = dir / "other";
    fs::create_directory(other);
    InstanceLock third;
    EXPECT_EQ(third.Acquire(other.string()), InstanceLockResult::Acquired);

    // Release frees the lock but, as checked next, does not delete the file.
    first.Release();
    // The file stays behind; a lock on it is free again.
    EXPECT_TRUE(fs::exists(dir / "QZ7150_SH.lock"));
    EXPECT_EQ(second.Acquire(dir.string()), InstanceLockResult::Acquired);
}

// The child takes the lock and reports over the pipe, and the parent goes on only after reading
// that byte, so the lock is surely held before EnsureSingleInstance runs.
TEST(InstanceLock, AnotherProcessSeesTheLockAndItEndsWithItsHolder) {
    const fs::path dir = FreshTestFolder();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock lock;
        const char ok = lock.Acquire(dir.string()) == InstanceLockResult::Acquired ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();  // killed below while holding the lock
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');

    RecordingUi ui;
    InstanceLock lock;
    // EnsureSingleInstance turns a held lock into SecondInstance and shows exactly one message.
    EXPECT_EQ(EnsureSingleInstance(ui, lock, dir.string()), StartupStatus::SecondInstance);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "You had run Nalor.exe !\nThis Program will be closed.");

    // SIGKILL gives the child no chance to release, yet the lock ends with its process, so after
    // waitpid the same InstanceLock can acquire it.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(EnsureSingleInstance(ui, lock, dir.string()), StartupStatus::Ok);
    // A successful start shows no further message, so the count stays at one.
    EXPECT_EQ(ui.messages().size(), 1u);
}

TEST(InstanceLock, MissingFolderFailsWithAReasonAndFallbackNamesDifferPerFolder) {
    const fs::path dir = FreshTestFolder();
    InstanceLock lock;
    RecordingUi ui;
    // A missing folder gives Failed, not AlreadyRunning, and the error text names the lock file.
    EXPECT_EQ(lock.Acquire((dir / "absent").string()), InstanceLockResult::Failed);
    EXPECT_NE(lock.error().find("QZ7150_SH.lock"), std::string::npos);
    // LockFailed is reported without any message to the user.
    EXPECT_EQ(EnsureSingleInstance(ui, lock, (dir / "absent").string()), StartupStatus::LockFailed);
    EXPECT_TRUE(ui.messages().empty());

    // Each folder gets its own fallback name, and a "." part in the path does not change it.
    const std::string a = InstanceLock::FallbackLockFilePath((dir / "a").string());
    EXPECT_NE(a, InstanceLock::FallbackLockFilePath((dir / "b").string()));
    EXPECT_EQ(a, InstanceLock::FallbackLockFilePath((dir / "." / "a").string()));
    EXPECT_NE(a.find("QZ7150_SH-"), std::string::npos);
}

}  // namespace
}  // namespace nalor
