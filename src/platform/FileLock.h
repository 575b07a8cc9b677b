#pragma once
// An advisory lock that processes share through a lock file: an exclusive flock on the file
// (created when missing, never removed, so that every holder locks the same file). Each
// FileLock opens its own descriptor, so two threads of one process exclude each other just as
// two processes do. The kernel drops the lock when its holder ends, a crash included.
//
// A lock on a data file itself would not survive the file being replaced by a rename (the new
// file is another inode); a separate lock file beside it does.
#include <chrono>
#include <string>

namespace nalor {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits up to wait for the lock on lockPath. 0 when it is held; otherwise ETIMEDOUT when
    // another holder kept it that long, or the error of opening the lock file. Releases a lock
    // held before.
    int acquire(const std::string& lockPath, std::chrono::milliseconds wait);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The lock file that guards a data file's rewrites: "<file>.lock" beside the file the path
// names (beside a symbolic link's target, so that two names of one file share one lock).
std::string LockFileFor(const std::string& path);

}  // namespace nalor
