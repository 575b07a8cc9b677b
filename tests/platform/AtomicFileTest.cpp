// Whole-file replacement, and the lock file that keeps rewrites of one file apart across
// threads and processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "config/ConfigTestTemp.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/FileLock.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FreshTestFolder;
using testing::InChildProcess;
using testing::ReadBytes;
using testing::WriteBytes;

struct stat StatOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(WriteFileWhole, ReplacesTheFileKeepsItsModeAndFollowsALink) {
    const fs::path dir = FreshTestFolder();
    const fs::path path = dir / "line.cfg";
    WriteBytes(path, std::string(5000, 'o'));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ino_t before = StatOf(path).st_ino;

    ASSERT_EQ(WriteFileWhole(path.string(), "new"), 0);
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
    EXPECT_NE(StatOf(path).st_ino, before) << "a new file renamed over the old one, not the old one rewritten";

    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_EQ(WriteFileWhole((dir / "empty.ini").string(), ""), 0);
    EXPECT_EQ(ReadBytes(dir / "empty.ini"), "");
    EXPECT_EQ(StatOf(dir / "empty.ini").st_mode & 0777, 0666u & ~mask);

    // Through a symbolic link the target is replaced and the link stays a link.
    fs::create_symlink("line.cfg", dir / "link.cfg");
    ASSERT_EQ(WriteFileWhole((dir / "link.cfg").string(), "via link"), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.cfg"));
    EXPECT_EQ(ReadBytes(path), "via link");

    EXPECT_EQ(Names(dir), (std::set<std::string>{"line.cfg", "empty.ini", "link.cfg"}));
}

TEST(WriteFileWhole, RefusesWhatItCannotReplace) {
    const fs::path dir = FreshTestFolder();
    fs::create_directory(dir / "taken.cfg");
    EXPECT_EQ(WriteFileWhole((dir / "no" / "such.cfg").string(), "x"), ENOENT);
    EXPECT_EQ(WriteFileWhole((dir / "taken.cfg").string(), "x"), EISDIR);
    EXPECT_EQ(WriteFileWhole("", "x"), EINVAL);
    EXPECT_TRUE(fs::is_directory(dir / "taken.cfg"));
    EXPECT_EQ(Names(dir), (std::set<std::string>{"taken.cfg"}));
    EXPECT_EQ(FileErrorText(ENOSPC), "No space left on device");
}

// In a child process whose room in folder limit makes too small for 16 KB: a write
// fails with expected, the old file keeps every byte and no temporary file stays. limit returns
// why it cannot limit (the verdict then starts with kChildSkipped).
std::string RunOutOfRoom(const fs::path& folder, int expected, std::string (*limit)(const fs::path&)) {
    return InChildProcess([&]() -> std::string {
        if (std::string why = limit(folder); !why.empty()) return testing::kChildSkipped + why;
        const fs::path path = folder / "line.cfg";
        const std::string old(600, 'o');
        if (WriteFileWhole(path.string(), old) != 0) return "the old file could not be written";
        // Whatever room is left is filled.
        const int fill = ::open((folder / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string block(4096, 'f');
        while (::write(fill, block.data(), block.size()) > 0) {
        }
        ::close(fill);
        const int error = WriteFileWhole(path.string(), std::string(16384, 'n'));
        if (error != expected) return "error " + std::to_string(error) + " (" + FileErrorText(error) + ")";
        if (ReadBytes(path) != old) return "the old file changed";
        if (Names(folder) != std::set<std::string>{"line.cfg", "fill"}) return "a temporary file was left";
        return "";
    });
}

TEST(WriteFileWhole, AWriteOverTheFileSizeLimitLeavesTheOldFileWhole) {
    const std::string verdict = RunOutOfRoom(FreshTestFolder(), EFBIG, [](const fs::path&) -> std::string {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{8192, 8192};
        return ::setrlimit(RLIMIT_FSIZE, &small) == 0 ? "" : "setrlimit refused";
    });
    EXPECT_EQ(verdict, "");
}

TEST(WriteFileWhole, AWriteOnAFullFileSystemLeavesTheOldFileWhole) {
    const std::string verdict = RunOutOfRoom(FreshTestFolder(), ENOSPC, [](const fs::path& folder) -> std::string {
        // A tmpfs in the child's own mount namespace: nothing mounted here is seen outside the
        // child, and it goes away with it.
        if (::unshare(CLONE_NEWNS) != 0) return "no mount namespace (unshare: " + FileErrorText(errno) + ")";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mounts cannot be made private";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            return "tmpfs not mountable: " + FileErrorText(errno);
        return "";
    });
    if (verdict.rfind(testing::kChildSkipped, 0) == 0) GTEST_SKIP() << verdict;
    EXPECT_EQ(verdict, "");
}

TEST(FileLock, ExcludesOtherHoldersInThisProcessAndOthers) {
    const fs::path dir = FreshTestFolder();
    const std::string path = (dir / "line.cfg.lock").string();
    FileLock held;
    ASSERT_EQ(held.acquire(path, 0ms), 0);
    EXPECT_TRUE(fs::exists(path));

    // Another descriptor of the same process waits as another process does.
    FileLock sameProcess;
    EXPECT_EQ(sameProcess.acquire(path, 30ms), ETIMEDOUT);
    EXPECT_FALSE(sameProcess.held());
    EXPECT_EQ(InChildProcess([&]() -> std::string {
                  FileLock other;
                  const int rc = other.acquire(path, 30ms);
                  return rc == ETIMEDOUT ? "" : "child got " + std::to_string(rc);
              }),
              "");

    // A waiter gets the lock once the holder lets go within its wait.
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        held.release();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sameProcess.acquire(path, 5s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    releaser.join();
    sameProcess.release();

    EXPECT_EQ(FileLock().acquire((dir / "no" / "x.lock").string(), 0ms), ENOENT);
}

TEST(FileLock, AKilledHolderFreesTheLock) {
    const fs::path dir = FreshTestFolder();
    const std::string path = (dir / "line.cfg.lock").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLock lock;
        const char got = lock.acquire(path, 1s) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &got, 1);
        ::pause();  // killed below while holding the lock
        ::_exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(got, 'y');
    FileLock waiting;
    EXPECT_EQ(waiting.acquire(path, 20ms), ETIMEDOUT);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(waiting.acquire(path, 2s), 0);
}

TEST(FileLock, OneLockFileForEveryNameOfAFile) {
    const fs::path dir = FreshTestFolder();
    WriteBytes(dir / "line.cfg", "x");
    fs::create_symlink(dir / "line.cfg", dir / "alias.cfg");
    const std::string real = fs::canonical(dir / "line.cfg").string() + ".lock";
    EXPECT_EQ(LockFileFor((dir / "alias.cfg").string()), real);
    fs::create_directory(dir / "sub");
    EXPECT_EQ(LockFileFor((dir / "sub" / ".." / "line.cfg").string()), real);
    // A file not there yet: beside the name given.
    EXPECT_EQ(LockFileFor((dir / "new.cfg").string()), (dir / "new.cfg").string() + ".lock");
}

}  // namespace
}  // namespace nalor
