#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

namespace nalor {

FileLock::~FileLock() { release(); }

int FileLock::acquire(const std::string& lockPath, std::chrono::milliseconds wait) {
    release();
    // Mode 0666 less the umask. flock needs no write access, so a lock file another user made
    // with a narrower mode is opened for reading.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    // flock cannot wait with a time limit; short polls keep the wait bounded, so that a stuck
    // holder costs one drive its run instead of holding a worker (and the station's stop) for
    // ever. A holder keeps the lock for one read and one file write.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return 0;
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            return error;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return ETIMEDOUT;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(2)) pause *= 2;
    }
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

std::string LockFileFor(const std::string& path) {
    char resolved[PATH_MAX];
    if (!path.empty() && ::realpath(path.c_str(), resolved) != nullptr) return std::string(resolved) + ".lock";
    return path + ".lock";
}

}  // namespace nalor
