#pragma once
// Who holds an advisory flock on a file, asked without taking the lock for longer than a probe
// and without creating the file. The holder's pid comes from the kernel's lock table
// (/proc/locks), matched by the file's device and inode.
#include <string>

namespace nalor {

struct LockHolder {
    bool held = false;  // another open file description holds the lock
    long pid = 0;       // its process, 0 when the lock table does not say
    int error = 0;      // errno when the file exists but could not be probed; ENOENT: no file
};

LockHolder ProbeLockHolder(const std::string& lockFile, const std::string& procLocks = "/proc/locks");

// The pid of the FLOCK entry for device major:minor and inode in a /proc/locks text; 0 when
// none. An entry whose device differs (files on overlay mounts show the lower device) is
// taken when it is the only FLOCK on that inode.
long FlockHolderPid(const std::string& locksText, unsigned major, unsigned minor, unsigned long inode);

}  // namespace nalor
