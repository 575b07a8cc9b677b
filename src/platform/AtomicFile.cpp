#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace nalor {
namespace {

// The file a write replaces: the target of a symbolic link, path itself otherwise (also when
// the link dangles, which then becomes a file).
std::string WriteTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += size_t(n);
    }
    return 0;
}

int SyncRetrying(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Makes the rename itself durable. File systems that cannot sync a folder say so with EINVAL;
// the file's own data is on the disk by then either way, so nothing is reported.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)SyncRetrying(fd);
    ::close(fd);
}

std::atomic<unsigned> gTempCounter{0};

}  // namespace

int WriteFileWhole(const std::string& path, std::string_view bytes) {
    if (path.empty() || path.back() == '/') return EINVAL;
    const std::string target = WriteTarget(path);
    std::string folder, name;
    SplitPath(target, folder, name);
    if (name.empty()) return EINVAL;

    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;

    // A name of this process and a counter; O_EXCL makes another writer's leftover or a
    // concurrent writer's file a reason to try the next number, never a file to share.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/." + name.substr(0, 200) + "." + std::to_string(::getpid()) + "." +
               std::to_string(gTempCounter.fetch_add(1)) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;

    int error = 0;
    if (replacing) {
        // The owner stays where this process may keep it (root), the group where it is a member;
        // a file of another user otherwise becomes this user's, as any new file would.
        (void)!::fchown(fd, ::geteuid() == 0 ? old.st_uid : uid_t(-1), old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    }
    if (error == 0) error = WriteAll(fd, bytes);
    if (error == 0) error = SyncRetrying(fd);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    SyncFolder(folder);
    return 0;
}

std::string FileErrorText(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace nalor
