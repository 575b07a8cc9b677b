/*
 * Finds which process holds a flock on a lock file. ProbeLockHolder first tries a non-blocking
 * exclusive flock of its own. Only when that is refused does it read the kernel lock table and
 * pass it, with the file's device and inode, to FlockHolderPid, which picks the matching FLOCK
 * line.
 */
#include "platform/LockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace nalor {

long FlockHolderPid(const std::string& locksText, unsigned major, unsigned minor, unsigned long inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; blocked waiters carry "->" after the
    // number and are not holders.
    std::istringstream lines(locksText);
    std::vector<long> sameInode;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, kind, advisory, mode, where;
        long pid = 0;
        // A waiter's line has "->" where the kind stands, so the FLOCK test skips it.
        if (!(words >> number >> kind) || kind != "FLOCK") continue;
        if (!(words >> advisory >> mode >> pid >> where) || pid <= 0) continue;
        unsigned maj = 0, min = 0;
        unsigned long ino = 0;
        char c1 = 0, c2 = 0;
        std::istringstream id(where);
        // Device numbers are hex and the inode is decimal: "08:01:5678" gives major 8, minor 1,
        // inode 5678.
        if (!(id >> std::hex >> maj >> c1 >> min >> c2 >> std::dec >> ino) || c1 != ':' || c2 != ':') continue;
        if (ino != inode) continue;
        if (maj == major && min == minor) return pid;
        sameInode.push_back(pid);
    }
    // Two or more same-inode entries on other devices are ambiguous, so none is named.
    return sameInode.size() == 1 ? sameInode.front() : 0;
}

LockHolder ProbeLockHolder(const std::string& lockFile, const std::string& procLocks) {
    LockHolder holder;
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        holder.error = errno;
        return holder;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        ::close(fd);  // drops the probe's lock at once
        return holder;
    }
    if (errno != EWOULDBLOCK) {
        holder.error = errno;
        ::close(fd);
        return holder;
    }
    // From here held stays true, but pid stays 0 when fstat fails or the table is unreadable or
    // lacks the entry.
    holder.held = true;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!known) return holder;
    std::ifstream in(procLocks);
    std::stringstream text;
    text << in.rdbuf();
    holder.pid = FlockHolderPid(text.str(), ::major(st.st_dev), ::minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
    return holder;
}

}  // namespace nalor
