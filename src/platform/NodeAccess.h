#pragma once
// Whether a user may open a device node read-write, judged from the node's owner, group, mode
// bits and POSIX ACL against a user's identity (uid and groups), not by opening it: the
// station's tools can then tell an operator's view while running as someone else (root, say).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nalor {

struct UserIdentity {
    uid_t uid = 0;
    gid_t gid = 0;                // primary group
    std::vector<gid_t> groups;    // every group the user's processes carry, the primary one included
};

// The effective identity of this process.
UserIdentity ProcessIdentity();
// A user by name or number: "operator", "1000", or "1000:1000,27" (uid, then the groups, the
// first one primary). Without a group list the groups come from the user database. False, with
// error set, when the user is unknown or the text is malformed.
bool ResolveIdentity(const std::string& text, UserIdentity& who, std::string& error);

// A node's ownership and permissions; acl holds the raw "system.posix_acl_access" attribute
// (empty when the node has none).
struct NodePermissions {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;  // permission bits only
    std::vector<uint8_t> acl;
};

// errno of stat(), 0 when perms was filled.
int ReadNodePermissions(const std::string& path, NodePermissions& perms);

// Read and write both granted to who. Root (uid 0) is always granted.
bool GrantsReadWrite(const NodePermissions& perms, const UserIdentity& who);

bool InGroup(const UserIdentity& who, gid_t group);
// "root" or the number when the user database does not know it.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);
// Whether the user database lists uid's user as a member of group (primary group included),
// whether or not the user's current login carries it.
bool ListedInGroup(uid_t uid, gid_t group);

}  // namespace nalor
