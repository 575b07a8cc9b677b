#include "platform/FolderAccess.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace nalor {

int FolderWriteError(const std::string& folder) {
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    // access() answers for the caller's permissions; a read-only mount is refused there too,
    // but a file system that turned read-only after an error may only say so in its flags.
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return errno;
    return (fs.f_flag & ST_RDONLY) != 0 ? EROFS : 0;
}

int FreeBytes(const std::string& path, uint64_t& bytes) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) return errno;
    bytes = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
    return 0;
}

}  // namespace nalor
