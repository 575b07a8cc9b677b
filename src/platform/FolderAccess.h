#pragma once
// Whether this process can keep files in a folder: may it create them there, and how much room
// is left on the file system that holds it.
#include <cstdint>
#include <string>

namespace nalor {

// 0 when this process may create and remove entries in folder (write and search permission on
// a file system mounted read-write), otherwise the errno that says why not: EROFS, EACCES,
// ENOENT, ENOTDIR, ... Root passes the permission bits but not a read-only mount.
int FolderWriteError(const std::string& folder);

// The bytes an unprivileged writer may still use on the file system that holds path
// (statvfs: available blocks times the fragment size). 0 on success, otherwise the errno.
int FreeBytes(const std::string& path, uint64_t& bytes);

}  // namespace nalor
