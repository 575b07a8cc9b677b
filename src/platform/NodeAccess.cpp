/*
 * Decides whether a user may read and write a file as the kernel would, without opening it.
 * ReadNodePermissions gathers owner, group, mode and the raw POSIX access ACL. GrantsReadWrite
 * checks these against a UserIdentity from ProcessIdentity or ResolveIdentity, using the ACL when
 * it parses and the mode bits otherwise. Helpers turn ids into names and check group listing in
 * the user database.
 */
#include "platform/NodeAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace nalor {
namespace {

constexpr unsigned kRead = 4, kWrite = 2;

// The on-disk form of a POSIX ACL: a 4-byte version (2), then 8-byte entries of tag, perm, id.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;

struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};

// Little-endian read of 1 to 4 bytes: bytes 02 00 00 00 give 2.
uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool ParseAcl(const std::vector<uint8_t>& raw, std::vector<AclEntry>& entries) {
    // A size that is not 4 plus whole 8-byte entries, or another version, rejects the ACL, and
    // GrantsReadWrite falls back to the mode bits.
    if (raw.size() < 4 || (raw.size() - 4) % 8 != 0 || Le(raw.data(), 4) != kAclVersion) return false;
    for (size_t at = 4; at < raw.size(); at += 8)
        entries.push_back({uint16_t(Le(&raw[at], 2)), uint16_t(Le(&raw[at + 2], 2)), Le(&raw[at + 4], 4)});
    return true;
}

// Both read and write bits are needed: rw- (6) passes, r-- (4) fails.
bool Allows(unsigned perm) { return (perm & (kRead | kWrite)) == (kRead | kWrite); }

// The access check the kernel makes for an ACL (acl(5), "Access check algorithm").
bool AclGrants(const std::vector<AclEntry>& acl, const NodePermissions& perms, const UserIdentity& who) {
    // Without a mask entry, named user and group entries are not masked.
    unsigned mask = 7;
    for (const AclEntry& e : acl)
        if (e.tag == kMask) mask = e.perm;
    if (who.uid == perms.owner) {
        for (const AclEntry& e : acl)
            if (e.tag == kUserObj) return Allows(e.perm);
        // An ACL without a user-obj entry grants the owner nothing.
        return false;
    }
    for (const AclEntry& e : acl)
        if (e.tag == kUser && e.id == who.uid) return Allows(e.perm & mask);
    bool groupMatched = false;
    for (const AclEntry& e : acl) {
        const bool matches = (e.tag == kGroupObj && InGroup(who, perms.group)) || (e.tag == kGroup && InGroup(who, gid_t(e.id)));
        if (!matches) continue;
        groupMatched = true;
        if (Allows(e.perm & mask)) return true;
    }
    // A user in a matching group whose entries all lack rw is refused, without falling through to
    // the other entry.
    if (groupMatched) return false;
    for (const AclEntry& e : acl)
        if (e.tag == kOther) return Allows(e.perm);
    return false;
}

bool ParseId(const std::string& text, unsigned& value) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

std::vector<gid_t> DatabaseGroups(const char* name, gid_t primary) {
    std::vector<gid_t> groups(64);
    for (;;) {
        int count = int(groups.size());
        if (getgrouplist(name, primary, groups.data(), &count) >= 0) {
            groups.resize(size_t(count));
            return groups;
        }
        // getgrouplist reports the needed count when the buffer is short; the buffer at least
        // doubles so the loop reaches it.
        groups.resize(std::max(size_t(count), groups.size() * 2));
    }
}

}  // namespace

UserIdentity ProcessIdentity() {
    UserIdentity who;
    who.uid = geteuid();
    who.gid = getegid();
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        who.groups.resize(size_t(count));
        // A failed second getgroups call leaves an empty list instead of a negative size.
        who.groups.resize(size_t(std::max(0, getgroups(count, who.groups.data()))));
    }
    // groups always holds the effective gid as well.
    if (!InGroup(who, who.gid)) who.groups.push_back(who.gid);
    return who;
}

bool ResolveIdentity(const std::string& text, UserIdentity& who, std::string& error) {
    who = UserIdentity{};
    const size_t colon = text.find(':');
    const std::string user = text.substr(0, colon);
    unsigned number = 0;
    // A numeric user is looked up by uid and any other by name. A number with no database entry
    // still stands as a raw uid.
    const passwd* pw = ParseId(user, number) ? getpwuid(uid_t(number)) : getpwnam(user.c_str());
    if (pw == nullptr && !ParseId(user, number)) {
        error = "no user '" + user + "' in the user database";
        return false;
    }
    who.uid = pw != nullptr ? pw->pw_uid : uid_t(number);
    if (colon != std::string::npos) {
        const std::string list = text.substr(colon + 1);
        size_t start = 0;
        // Using start <= size lets an empty item, as in "x:" or "1,,2", reach ParseId and fail.
        while (start <= list.size()) {
            const size_t comma = std::min(list.find(',', start), list.size());
            unsigned gid = 0;
            if (!ParseId(list.substr(start, comma - start), gid)) {
                error = "'" + text + "': the groups after ':' are numbers separated by commas";
                return false;
            }
            who.groups.push_back(gid_t(gid));
            start = comma + 1;
        }
        // The first listed group becomes the primary gid: "1000:50,60" gives gid 50 and groups 50
        // and 60.
        who.gid = who.groups.front();
        return true;
    }
    if (pw == nullptr) {
        error = "uid " + user + " is not in the user database: give its groups as " + user + ":GID,...";
        return false;
    }
    who.gid = pw->pw_gid;
    who.groups = DatabaseGroups(pw->pw_name, pw->pw_gid);
    return true;
}

int ReadNodePermissions(const std::string& path, NodePermissions& perms) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    perms.owner = st.st_uid;
    perms.group = st.st_gid;
    // Keeps the permission, setuid, setgid and sticky bits, dropping the file type.
    perms.mode = st.st_mode & 07777;
    perms.acl.clear();
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
    if (size > 0) {
        perms.acl.resize(size_t(size));
        const ssize_t got = ::getxattr(path.c_str(), "system.posix_acl_access", perms.acl.data(), perms.acl.size());
        // A second read that fails or finds the attribute gone leaves acl empty, which means mode
        // bits only.
        perms.acl.resize(got > 0 ? size_t(got) : 0);
    }
    return 0;
}

bool GrantsReadWrite(const NodePermissions& perms, const UserIdentity& who) {
    // Root is granted whatever the mode or ACL.
    if (who.uid == 0) return true;
    std::vector<AclEntry> acl;
    if (!perms.acl.empty() && ParseAcl(perms.acl, acl)) return AclGrants(acl, perms, who);
    // Owner, group and other classes are exclusive: an owner refused by the owner bits is not let
    // through by the group bits.
    if (who.uid == perms.owner) return Allows(perms.mode >> 6);
    if (InGroup(who, perms.group)) return Allows(perms.mode >> 3);
    return Allows(perms.mode);
}

bool InGroup(const UserIdentity& who, gid_t group) {
    return who.gid == group || std::find(who.groups.begin(), who.groups.end(), group) != who.groups.end();
}

std::string UserName(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* gr = getgrgid(gid);
    return gr != nullptr ? gr->gr_name : std::to_string(gid);
}

bool ListedInGroup(uid_t uid, gid_t gid) {
    const passwd* pw = getpwuid(uid);
    if (pw == nullptr) return false;
    if (pw->pw_gid == gid) return true;
    const std::string name = pw->pw_name;
    const group* gr = getgrgid(gid);
    if (gr == nullptr) return false;
    // Secondary membership is by name in the group's member list.
    for (char** member = gr->gr_mem; member != nullptr && *member != nullptr; ++member)
        if (name == *member) return true;
    return false;
}

}  // namespace nalor
