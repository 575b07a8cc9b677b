/*
 * Takes the single-station lock as a non-blocking exclusive flock on a lock file in the station
 * folder. When the folder refuses the file, the same attempt is made on a file in the runtime
 * directory, named by a hash of the folder's absolute path. Acquire drives tryPath, which keeps
 * the open descriptor as the lock and records its path; Release closes it. Failure text is kept in
 * error_ for the caller.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace nalor {
namespace {

std::string AbsoluteFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
    // On failure the path is hashed as given, so a relative name may map to a different fallback
    // file than its absolute form.
    if (ec) return folder;
    return p.lexically_normal().string();
}

// FNV-1a: a short, stable name for a folder path.
uint64_t PathHash(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Only permission and read-only refusals switch to the fallback. ENOENT or ENOTDIR for a missing
// folder are reported against the primary path.
bool FolderRefusesFiles(int error) { return error == EACCES || error == EROFS || error == EPERM; }

}  // namespace

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::LockFilePath(const std::string& folder) {
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/') path += '/';
    return path + kInstanceLockName + ".lock";
}

std::string InstanceLock::FallbackLockFilePath(const std::string& folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty runtime directory is ignored in favour of /tmp.
    std::string dir = runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
    if (dir.back() != '/') dir += '/';
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%016llx.lock",
                  static_cast<unsigned long long>(PathHash(AbsoluteFolder(folder))));
    return dir + kInstanceLockName + suffix;
}

InstanceLockResult InstanceLock::tryPath(const std::string& path, int& openError) {
    openError = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        openError = errno;
        return InstanceLockResult::Failed;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return InstanceLockResult::AlreadyRunning;
        openError = err;
        return InstanceLockResult::Failed;
    }
    fd_ = fd;
    path_ = path;
    return InstanceLockResult::Acquired;
}

InstanceLockResult InstanceLock::Acquire(const std::string& folder) {
    Release();
    error_.clear();
    const std::string primary = LockFilePath(folder);
    int openError = 0;
    InstanceLockResult result = tryPath(primary, openError);
    if (result != InstanceLockResult::Failed) return result;
    if (FolderRefusesFiles(openError)) {
        const std::string fallback = FallbackLockFilePath(folder);
        int fallbackError = 0;
        result = tryPath(fallback, fallbackError);
        if (result != InstanceLockResult::Failed) return result;
        error_ = fallback + ": " + std::strerror(fallbackError);
        return result;
    }
    error_ = primary + ": " + std::strerror(openError);
    return result;
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the only descriptor drops the flock
    fd_ = -1;
    path_.clear();
}

}  // namespace nalor
