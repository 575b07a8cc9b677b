/*
 * Builds the lines the doctor command reports. It checks whether the sg driver is loaded and, for
 * each USB mass-storage device, whether usb-storage drives its interface and whether the current
 * user can open its SCSI generic nodes read-write. It also checks whether another station holds
 * this station's lock. Each CheckLine carries a level, a subject, what was found and a fix, which
 * is empty on OK lines. RunDoctorChecks gathers the lines in that order from the given sysfs, dev
 * and lock-table paths, and FormatCheckLine turns one into text.
 */
#include "DoctorChecks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/InstanceLock.h"
#include "platform/LockHolder.h"
#include "usb/MassStorageDevices.h"

namespace nalor::cli {
namespace {

std::string Octal(unsigned mode) {
    char text[8];
    // Masking keeps the permission, setuid, setgid and sticky bits and pads to four digits, so
    // mode 0100660 prints as 0660.
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

std::string Ids(const MassStorageDevice& d) {
    return (d.vendorId.empty() ? "????" : d.vendorId) + ":" + (d.productId.empty() ? "????" : d.productId);
}

std::string Describe(const UserIdentity& who) {
    std::string text = "uid " + std::to_string(who.uid);
    const std::string name = UserName(who.uid);
    // The name is added only when UserName gives something other than the number itself, so a uid
    // without a name does not show twice.
    if (name != std::to_string(who.uid)) text += " (" + name + ")";
    return text;
}

std::string UdevFix(const MassStorageDevice& d) {
    return std::string("the udev rule ") + kUdevRuleFile + " gives group " + kStationGroup +
           " mode 0660 on the sg nodes of the bridges it lists: list this bridge (ATTRS{idVendor}==\"" + d.vendorId +
           "\", ATTRS{idProduct}==\"" + d.productId + "\") in a copy under /etc/udev/rules.d, then run " +
           "'udevadm control --reload-rules && udevadm trigger' (or re-plug the drive)";
}

CheckLine DriverCheck(const MassStorageDevice& d, const std::string& subject) {
    if (d.driver == kDriverUsbStorage) return {CheckLevel::Ok, subject, "interface " + d.interface + " bound to usb-storage", ""};
    // Built from this device's own ids, so the quirk affects only this bridge.
    const std::string quirk = "options usb-storage quirks=" + Ids(d) + ":u";
    // The driver cases in order: usb-storage is OK, uas warns with the quirk, no driver fails, and
    // any other driver warns.
    if (d.driver == kDriverUas)
        return {CheckLevel::Warn, subject,
                "interface " + d.interface + " bound to uas, which may refuse the bridge's vendor commands",
                "put '" + quirk + "' in " + kQuirkFile + " (several bridges: one quirks= line, entries separated " +
                    "by commas), run 'update-initramfs -u' and re-plug the drive; 'lsusb -t' must then show " +
                    "Driver=usb-storage"};
    if (d.driver.empty())
        return {CheckLevel::Fail, subject, "no driver bound to the mass-storage interface " + d.interface,
                "'modprobe usb-storage' and re-plug the drive"};
    return {CheckLevel::Warn, subject, "interface " + d.interface + " bound to '" + d.driver + "', not usb-storage",
            "the station speaks to drives through usb-storage; unbind the other driver or add '" + quirk + "' to " +
                kQuirkFile};
}

CheckLine NodeCheck(const DoctorInputs& in, const MassStorageDevice& d, const std::string& subject,
                    const std::string& sg) {
    const std::string path = in.dev + "/" + sg;
    NodePermissions perms;
    const int error = ReadNodePermissions(path, perms);
    // A missing node gets its own line because sysfs lists it while /dev lacks it. Any other error
    // is reported through strerror.
    if (error == ENOENT)
        return {CheckLevel::Fail, subject, path + " is missing although sysfs lists " + sg,
                "udev has not made the node: 'udevadm trigger' or re-plug the drive"};
    if (error != 0) return {CheckLevel::Fail, subject, path + ": " + std::strerror(error), "check " + in.dev};
    const std::string facts = path + " mode " + Octal(perms.mode) + " owner " + UserName(perms.owner) + " group " +
                              GroupName(perms.group) + (perms.acl.empty() ? "" : " with an ACL");
    if (GrantsReadWrite(perms, in.who)) {
        // Names the first way access is granted: root, then owner, then group membership. The
        // suffix is empty when none of the three applies.
        const std::string how = in.who.uid == 0                 ? " (as root)"
                                : in.who.uid == perms.owner     ? " (as its owner)"
                                : InGroup(in.who, perms.group) ? " (through group " + GroupName(perms.group) + ")"
                                                               : "";
        return {CheckLevel::Ok, subject, facts + ": " + Describe(in.who) + " may open it read-write" + how, ""};
    }
    CheckLine line{CheckLevel::Fail, subject, facts + ": " + Describe(in.who) + " may not open it read-write", ""};
    const std::string user = UserName(in.who.uid);
    // The rule counts as applied when the node belongs to the station group with group read and
    // write. Example: mode 0660 in that group passes; 0640 does not.
    const bool ruleApplied = GroupName(perms.group) == kStationGroup && (perms.mode & 0060) == 0060;
    // Order matters. In the group yet denied points at an ACL. Listed as a member but not carrying
    // the group in this login points at a new login. Otherwise the user must be added. Only a node
    // the rule has not touched gets the udev rule as its fix.
    if (ruleApplied && InGroup(in.who, perms.group) && !perms.acl.empty()) {
        line.found += " although it is in group " + GroupName(perms.group) + " (an ACL denies it)";
        line.fix = "remove the ACL ('setfacl -b " + path + "') or the rule that sets it";
    } else if (ruleApplied && ListedInGroup(in.who.uid, perms.group)) {
        line.found += ": it is listed in group " + GroupName(perms.group) + " but this login does not carry it yet";
        line.fix = "log out and in again (or 'su - " + user + "'); 'id' must list " + GroupName(perms.group);
    } else if (ruleApplied) {
        line.found += ": it is not in group " + GroupName(perms.group);
        line.fix = "'adduser " + user + " " + kStationGroup + "' (as root), then log in again";
    } else {
        line.found += InGroup(in.who, perms.group) ? "" : " and is not in group " + GroupName(perms.group);
        line.fix = UdevFix(d);
    }
    return line;
}

void DeviceChecks(const DoctorInputs& in, bool sgPresent, const MassStorageDevice& d, std::vector<CheckLine>& out) {
    const std::string subject = "drive " + d.name + " (" + Ids(d) + (d.product.empty() ? "" : " " + d.product) + ")";
    out.push_back(DriverCheck(d, subject));
    // Without a driver no SCSI unit or node can follow, so the driver line alone stands for the
    // device.
    if (d.driver.empty()) return;
    if (d.unitCount == 0) {
        out.push_back({CheckLevel::Warn, subject, "no SCSI unit below " + d.interface + " yet",
                       "the drive may still be starting: run doctor again in a few seconds, or re-plug it"});
        return;
    }
    if (d.sgNodes.empty()) {
        out.push_back({CheckLevel::Fail, subject, "no SCSI generic node for its unit",
                       sgPresent ? "re-plug the drive; 'udevadm trigger' if it stays without one"
                                 : "load the sg driver (see the sg driver line)"});
        return;
    }
    for (const std::string& sg : d.sgNodes) out.push_back(NodeCheck(in, d, subject, sg));
}

CheckLine LockCheck(const DoctorInputs& in) {
    const std::string subject = "station " + in.station;
    // The lock file and then its fallback are probed. The first one held fails the check. A
    // missing file (ENOENT) counts as not held, and any other probe error warns for that path.
    for (const std::string& path : {InstanceLock::LockFilePath(in.station), InstanceLock::FallbackLockFilePath(in.station)}) {
        const LockHolder holder = ProbeLockHolder(path, in.procLocks);
        if (holder.held) {
            // A held lock without a pid gets a fix that names fuser instead of a pid.
            const std::string who = holder.pid > 0 ? "process " + std::to_string(holder.pid) : "a process the lock table does not name";
            return {CheckLevel::Fail, subject, "another station (" + who + ") holds its lock " + path,
                    holder.pid > 0 ? "end that station (pid " + std::to_string(holder.pid) + ") or use another station folder"
                                   : "end the other station ('fuser " + path + "' names it) or use another station folder"};
        }
        if (holder.error != 0 && holder.error != ENOENT)
            return {CheckLevel::Warn, subject, "cannot probe its lock " + path + ": " + std::strerror(holder.error),
                    "check the folder's owner and mode"};
    }
    return {CheckLevel::Ok, subject, "no other station holds its lock", ""};
}

}  // namespace

std::vector<CheckLine> RunDoctorChecks(const DoctorInputs& in) {
    std::vector<CheckLine> out;
    // The sg driver line always comes first and the lock line last, with each device's lines
    // between them in the order FindMassStorageDevices gives.
    const bool sgPresent = SgDriverPresent(in.sysfs);
    if (sgPresent)
        out.push_back({CheckLevel::Ok, "sg driver", "loaded", ""});
    else
        out.push_back({CheckLevel::Fail, "sg driver", "not loaded: no drive gets a /dev/sgN node",
                       "'modprobe sg', and 'echo sg > /etc/modules-load.d/sg.conf' to load it at every boot"});
    const std::vector<MassStorageDevice> devices = FindMassStorageDevices(in.sysfs);
    // No devices only warns, and the lock check still runs.
    if (devices.empty())
        out.push_back({CheckLevel::Warn, "drives", "no USB mass-storage device under " + in.sysfs + "/bus/usb/devices",
                       "plug the drives in (through their bridges) and run doctor again"});
    for (const MassStorageDevice& d : devices) DeviceChecks(in, sgPresent, d, out);
    out.push_back(LockCheck(in));
    return out;
}

std::string FormatCheckLine(const CheckLine& line) {
    const char* level = line.level == CheckLevel::Ok ? "OK" : line.level == CheckLevel::Warn ? "WARN" : "FAIL";
    // The level is padded to six characters so that subjects line up: "OK" gets four spaces,
    // "WARN" and "FAIL" two.
    std::string text = std::string(level) + std::string(6 - std::strlen(level), ' ') + line.subject + ": " + line.found;
    if (!line.fix.empty()) text += "; fix: " + line.fix;
    return text;
}

}  // namespace nalor::cli
