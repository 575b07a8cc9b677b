#pragma once
// Only one station may run on a station folder. The lock is an advisory flock on a lock file
// named after the station's mutex "QZ7150_SH"; the kernel drops it when the process ends, also
// when it crashes, so a stale file never blocks a new start.
#include <string>

namespace nalor {

inline constexpr const char* kInstanceLockName = "QZ7150_SH";
inline constexpr const char* kSecondInstanceText = "You had run Nalor.exe !\nThis Program will be closed.";

enum class InstanceLockResult {
    Acquired,        // this process holds the lock now
    AlreadyRunning,  // another holder has it
    Failed,          // no lock file could be opened (error() says why)
};

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock file for a station folder: <folder>/QZ7150_SH.lock.
    static std::string LockFilePath(const std::string& folder);
    // Where the lock goes when the station folder cannot hold the file (read-only): the
    // runtime directory ($XDG_RUNTIME_DIR, else /tmp), named after the folder's absolute path
    // so that each station folder keeps its own lock.
    static std::string FallbackLockFilePath(const std::string& folder);

    // Takes the lock for folder without waiting. Releases a lock held before.
    InstanceLockResult Acquire(const std::string& folder);
    void Release();

    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    InstanceLockResult tryPath(const std::string& path, int& openError);

    int fd_ = -1;
    std::string path_;
    std::string error_;
};

}  // namespace nalor
