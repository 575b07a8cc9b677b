// nalor-cli doctor on fixture sysfs trees and /dev folders whose nodes have chosen modes, run
// as the built program for an operator named with --as-user (the tests run as root, who may
// open everything); and the access, identity and lock-table rules it relies on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "platform/InstanceLock.h"
#include "platform/LockHolder.h"
#include "platform/NodeAccess.h"
#include "usb/MassStorageDevices.h"
#include "usb/SysfsFixture.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOperator = "4100:4100";  // no such user here: uid and groups given

// Fields are set by position in the cases below: name, vid, pid, driver, sg, then mode, owner and
// group. The defaults (0660, root, group 4100) let the operator open the node through its group.
struct Drive {
    std::string name;     // "1-2"
    std::string vid, pid;
    std::string driver;   // "usb-storage", "uas", ""
    std::string sg;       // "sg1"
    mode_t mode = 0660;
    uid_t owner = 0;
    gid_t group = 4100;   // the operator's group
};

// A root hub with the drives on its ports, the sg class when sgLoaded, nodes with their modes.
struct Tree {
    fs::path root;
    testing::SysfsFixture fixture;

    // Builds a root hub on bus 1 with four ports, then adds each drive with one unit that has an
    // sg node and no block device.
    Tree(const fs::path& folder, bool sgLoaded, const std::vector<Drive>& drives) : root(folder), fixture(folder) {
        fixture.addRootHub(1, "0000:00:14.0", 4);
        const fs::path sys = fixture.sysRoot();
        // The scsi_generic class folder is what makes the sg driver count as loaded; leaving it
        // out simulates the module being absent.
        if (sgLoaded) fs::create_directories(sys / "class" / "scsi_generic");
        for (const Drive& d : drives) {
            fixture.addDrive(d.name, {.units = {{.sg = d.sg, .block = ""}}});
            const fs::path dir = sys / "bus" / "usb" / "devices" / d.name;
            // IDs end in a newline, as sysfs attribute files do.
            testing::WriteBytes(dir / "idVendor", d.vid + "\n");
            testing::WriteBytes(dir / "idProduct", d.pid + "\n");
            // A driver is bound by linking interface name:1.0 to the driver's folder; an empty
            // driver leaves the interface unbound.
            if (!d.driver.empty()) {
                fs::create_directories(sys / "bus" / "usb" / "drivers" / d.driver);
                fs::create_directory_symlink(sys / "bus" / "usb" / "drivers" / d.driver, dir / (d.name + ":1.0") / "driver");
            }
            const fs::path node = fs::path(fixture.devRoot()) / d.sg;
            // Applies the chosen mode and owner to the fixture's /dev node; chown to other owners
            // needs root, hence the skip in SetUp.
            EXPECT_EQ(chmod(node.c_str(), d.mode), 0);
            EXPECT_EQ(chown(node.c_str(), d.owner, d.group), 0);
        }
    }
};

struct DoctorRun {
    int status = -1;
    std::string out;
};

DoctorRun Doctor(const std::string& args) {
    // 2>&1 merges both streams into out, so LineOf sees warnings and the summary together.
    const std::string command = (fs::path(NALOR_BINARY_DIR) / "nalor-cli").string() + " doctor " + args + " 2>&1";
    DoctorRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    // If the child ends by a signal, status stays -1, matching no expected exit code.
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    return run;
}

// The one output line that starts with level and names subject.
std::string LineOf(const std::string& out, const std::string& level, const std::string& subject) {
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.rfind(level + " ", 0) == 0 && line.find(subject) != std::string::npos) return line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

class DoctorCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(NALOR_BINARY_DIR) / "nalor-cli")) GTEST_SKIP() << "nalor-cli is not built";
        if (geteuid() != 0) GTEST_SKIP() << "the fixture nodes' owners need root to set";
        // A fresh folder per test keeps one test's fixture trees and lock file out of the next.
        folder_ = testing::FreshTestFolder();
        fs::create_directories(folder_ / "station");
    }
    // Points doctor at the fixture's sysfs and /dev roots instead of the real ones. The station
    // folder is the one whose lock is probed.
    std::string Args(const Tree& t, const std::string& user = kOperator) const {
        return "--sysfs " + t.fixture.sysRoot() + " --dev " + t.fixture.devRoot() + " --station " +
               (folder_ / "station").string() + " --as-user " + user;
    }
    fs::path folder_;
};

struct Case {
    const char* name;
    bool sgLoaded;
    std::vector<Drive> drives;
    int status;
    // (level, text on that line) pairs: each must be on one line
    std::vector<std::pair<std::string, std::string>> lines;
};

// In "all fine" the summary counts 6 OK: the sg driver, two drives, two nodes and the lock. Cases
// with only WARN lines, such as uas, still exit 0; any FAIL exits 1.
TEST_F(DoctorCommand, ReportsEachCheckWithItsLevelAndFix) {
    const std::vector<Case> cases = {
        {"all fine", true, {{"1-1", "05e3", "0731", "usb-storage", "sg0"}, {"1-2", "05e3", "0731", "usb-storage", "sg1"}}, 0,
         {{"OK", "sg driver: loaded"},
          {"OK", "drive 1-1 (05e3:0731): interface 1-1:1.0 bound to usb-storage"},
          {"OK", "/sg0 mode 0660 owner root group 4100: uid 4100 may open it read-write (through group 4100)"},
          {"OK", "/sg1 mode 0660"},
          {"OK", "no other station holds its lock"},
          {"doctor:", "6 OK, 0 WARN, 0 FAIL"}}},
        {"node 0600 owned by root", true, {{"1-1", "05e3", "0731", "usb-storage", "sg3", 0600, 0, 0}}, 1,
         {{"FAIL", "/sg3 mode 0600 owner root group root: uid 4100 may not open it read-write and is not in group root"},
          {"FAIL", "70-nalor-bridges.rules"},
          {"FAIL", "ATTRS{idVendor}==\"05e3\", ATTRS{idProduct}==\"0731\""},
          {"FAIL", "udevadm control --reload-rules && udevadm trigger"}}},
        {"drive on uas", true, {{"1-3", "152d", "0578", "uas", "sg2"}}, 0,
         {{"WARN", "drive 1-3 (152d:0578): interface 1-3:1.0 bound to uas"},
          {"WARN", "'options usb-storage quirks=152d:0578:u' in /etc/modprobe.d/nalor-uas-quirks.conf"},
          {"OK", "/sg2 mode 0660"}}},
        {"no driver bound", true, {{"1-1", "05e3", "0731", "", "sg0"}}, 1,
         {{"FAIL", "no driver bound to the mass-storage interface 1-1:1.0; fix: 'modprobe usb-storage'"}}},
        {"no sg driver", false, {}, 1,
         {{"FAIL", "sg driver: not loaded"}, {"FAIL", "'modprobe sg'"}, {"WARN", "no USB mass-storage device"}}},
        {"owner without write", true, {{"1-1", "05e3", "0731", "usb-storage", "sg0", 0460, 4100, 0}}, 1,
         {{"FAIL", "mode 0460 owner 4100 group root: uid 4100 may not open it read-write"}}},
        {"other may read and write", true, {{"1-1", "05e3", "0731", "usb-storage", "sg0", 0606, 0, 0}}, 0,
         {{"OK", "mode 0606 owner root group root: uid 4100 may open it read-write"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        // Spaces become underscores so each case builds its tree in its own folder.
        for (char& ch : name) ch = ch == ' ' ? '_' : ch;
        const fs::path at = folder_ / name;
        Tree tree(at, c.sgLoaded, c.drives);
        const DoctorRun run = Doctor(Args(tree));
        EXPECT_EQ(run.status, c.status) << run.out;
        // Each pair must appear together on one line; on failure the whole output is printed for
        // context.
        for (const auto& [level, text] : c.lines) EXPECT_NE(LineOf(run.out, level, text), "") << level << " " << text << "\n" << run.out;
    }
}

TEST_F(DoctorCommand, RootMayOpenEveryNode) {
    Tree tree(folder_ / "tree", true, {{"1-1", "05e3", "0731", "usb-storage", "sg0", 0600, 0, 0}});
    // "0:0" makes the operator root, who passes the access check even on a 0600 node owned by
    // root.
    const DoctorRun run = Doctor(Args(tree, "0:0"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(LineOf(run.out, "OK", "may open it read-write (as root)"), "") << run.out;
}

TEST_F(DoctorCommand, NamesThePidOfTheStationHoldingTheLock) {
    Tree tree(folder_ / "tree", true, {});
    const std::string station = (folder_ / "station").string();
    // Two pipes: ready carries the child's lock result to the parent, and release holds the child
    // alive until the parent closes its write end.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        // The child closes the release write end, so its read sees end of file once the parent
        // closes its own copy.
        close(release[1]);
        InstanceLock lock;
        const char ok = lock.Acquire(station) == InstanceLockResult::Acquired ? '1' : '0';
        // _exit skips the test framework's exit handlers and destructors in the forked copy.
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');

    // Doctor runs while the child still holds the lock, so the report must name the child's pid.
    const DoctorRun run = Doctor(Args(tree));
    // Closing release ends the child's read loop; its exit drops the lock, and waitpid reaps it.
    close(release[1]);
    close(ready[0]);
    int raw = 0;
    waitpid(holder, &raw, 0);

    EXPECT_EQ(run.status, 1) << run.out;
    // The holder's pid appears twice: in the finding and in the suggested fix.
    const std::string line = LineOf(run.out, "FAIL", "another station (process " + std::to_string(holder) + ")");
    EXPECT_NE(line, "") << run.out;
    EXPECT_NE(line.find("end that station (pid " + std::to_string(holder) + ")"), std::string::npos) << line;

    // Once it has ended, the left-over lock file does no harm.
    const DoctorRun after = Doctor(Args(tree));
    // The lock file is left behind, but the lock died with the process, so the check passes.
    EXPECT_NE(LineOf(after.out, "OK", "no other station holds its lock"), "") << after.out;
}

TEST_F(DoctorCommand, BadArgumentsExitTwoWithOneLine) {
    // The cases are: an option with no value, an unknown option, a missing folder, an unknown
    // user, a non-numeric group, and a repeated option. Each must exit 2 and point to the help.
    for (const char* args : {"--sysfs", "--bogus", "--sysfs /no/such/folder", "--as-user no-such-user-here",
                             "--as-user 4100:x", "--dev /tmp --dev /tmp"}) {
        SCOPED_TRACE(args);
        const DoctorRun run = Doctor(args);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.out.find("(see 'nalor-cli doctor --help')"), std::string::npos) << run.out;
    }
}

TEST(NodeAccess, JudgesModeBitsOwnerGroupAndRoot) {
    // uid 1000, primary group 1000, and supplementary groups 1000 and 27.
    const UserIdentity op{1000, 1000, {1000, 27}};
    struct Row {
        uid_t owner;
        gid_t group;
        mode_t mode;
        UserIdentity who;
        bool granted;
    } rows[] = {
        {0, 27, 0660, op, true},          // through a supplementary group
        {0, 0, 0660, op, false},          // not in the node's group
        {1000, 0, 0600, op, true},        // the owner
        {1000, 27, 0066, op, false},      // the owner bits decide for the owner, group bits aside
        {0, 27, 0640, op, false},         // group may only read
        {0, 0, 0666, op, true},           // anyone
        {0, 0, 0000, {0, 0, {}}, true},   // root
    };
    for (const Row& r : rows) {
        NodePermissions perms;
        perms.owner = r.owner;
        perms.group = r.group;
        perms.mode = r.mode;
        EXPECT_EQ(GrantsReadWrite(perms, r.who), r.granted) << std::oct << r.mode << " owner " << std::dec << r.owner;
    }
}

// A POSIX ACL in its on-disk form: version 2, then (tag, perm, id) entries, little-endian.
std::vector<uint8_t> Acl(const std::vector<std::array<uint32_t, 3>>& entries) {
    std::vector<uint8_t> raw{2, 0, 0, 0};
    for (const auto& [tag, perm, id] : entries) {
        for (uint32_t v : {tag & 0xFFFF, perm & 0xFFFF}) raw.insert(raw.end(), {uint8_t(v), uint8_t(v >> 8)});
        raw.insert(raw.end(), {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)});
    }
    return raw;
}

TEST(NodeAccess, FollowsTheAclWithItsMask) {
    // What udev's uaccess tag gives the seat's user: root:disk 0660 plus user:1000:rw.
    NodePermissions perms{0, 6, 0660, {}};
    const UserIdentity op{1000, 1000, {1000}};
    EXPECT_FALSE(GrantsReadWrite(perms, op));
    // The named-user entry grants rw and the mask allows rw, so access is granted.
    perms.acl = Acl({{0x01, 6, 0}, {0x02, 6, 1000}, {0x04, 6, 0}, {0x10, 6, 0}, {0x20, 0, 0}});
    EXPECT_TRUE(GrantsReadWrite(perms, op));
    // A mask that drops write takes it from the named user too.
    perms.acl = Acl({{0x01, 6, 0}, {0x02, 6, 1000}, {0x04, 6, 0}, {0x10, 4, 0}, {0x20, 0, 0}});
    EXPECT_FALSE(GrantsReadWrite(perms, op));
    // A matching group entry that does not grant denies, whatever "other" says.
    perms.acl = Acl({{0x01, 6, 0}, {0x04, 4, 0}, {0x08, 4, 1000}, {0x10, 6, 0}, {0x20, 6, 0}});
    EXPECT_FALSE(GrantsReadWrite(perms, op));
}

TEST(NodeAccess, ResolvesUsersByNameNumberAndGivenGroups) {
    UserIdentity who;
    std::string error;
    // A name is looked up in the system user database; "root" must resolve to uid 0.
    ASSERT_TRUE(ResolveIdentity("root", who, error)) << error;
    EXPECT_EQ(who.uid, 0u);
    // The form is uid:gid, then a comma list of supplementary groups, which InGroup checks.
    ASSERT_TRUE(ResolveIdentity("4100:4100,27", who, error)) << error;
    EXPECT_EQ(who.uid, 4100u);
    EXPECT_EQ(who.gid, 4100u);
    EXPECT_TRUE(InGroup(who, 27));
    EXPECT_FALSE(InGroup(who, 6));
    // Failures are an unknown name, an empty gid, an empty list item and a non-numeric gid; each
    // must also fill in error.
    for (const char* bad : {"no-such-user-here", "4100:", "4100:1,,2", "4100:abc"}) {
        EXPECT_FALSE(ResolveIdentity(bad, who, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(LockHolder, FindsTheFlockHolderInTheLockTable) {
    // Rows follow the kernel lock-table layout: pid, then major:minor:inode with the device
    // numbers in hex. The POSIX row is skipped, and the "->" row is a waiter, so its pid 777 is
    // never returned.
    const std::string table = "1: POSIX  ADVISORY  WRITE 500 08:01:1234 0 EOF\n"
                              "2: FLOCK  ADVISORY  WRITE 4242 fd:02:1234 0 EOF\n"
                              "2: -> FLOCK  ADVISORY  WRITE 777 fd:02:1234 0 EOF\n"
                              "3: FLOCK  ADVISORY  WRITE 99 00:2a:555 0 EOF\n";
    EXPECT_EQ(FlockHolderPid(table, 0xfd, 2, 1234), 4242);
    // The device numbers do not match, yet inode 1234 has exactly one FLOCK row, so that row's pid
    // is taken.
    EXPECT_EQ(FlockHolderPid(table, 8, 1, 1234), 4242);  // an overlay's device: the only FLOCK on the inode
    EXPECT_EQ(FlockHolderPid(table, 0, 0x2a, 555), 99);
    // No matching row, or an empty table, gives 0, meaning no holder.
    EXPECT_EQ(FlockHolderPid(table, 0xfd, 2, 9), 0);
    EXPECT_EQ(FlockHolderPid("", 0xfd, 2, 1234), 0);
}

TEST(LockHolder, ProbesWithoutCreatingTheFile) {
    const fs::path folder = testing::FreshTestFolder();
    // Probing a lock file that does not exist reports ENOENT and must not create it.
    const LockHolder none = ProbeLockHolder((folder / "missing.lock").string());
    EXPECT_FALSE(none.held);
    EXPECT_EQ(none.error, ENOENT);
    EXPECT_FALSE(fs::exists(folder / "missing.lock"));

    InstanceLock mine;
    ASSERT_EQ(mine.Acquire(folder.string()), InstanceLockResult::Acquired);
    const LockHolder held = ProbeLockHolder(mine.path());
    EXPECT_TRUE(held.held);
    // While this process holds the lock, the probe names its own pid.
    EXPECT_EQ(held.pid, long(getpid()));
    mine.Release();
    EXPECT_FALSE(ProbeLockHolder(InstanceLock::LockFilePath(folder.string())).held);
}

TEST(MassStorageDevices, ListsOnlyMassStorageDevicesWithTheirUnitsInOrder) {
    const fs::path folder = testing::FreshTestFolder();
    testing::SysfsFixture f(folder);
    f.addRootHub(1, "0000:00:14.0", 4);
    f.addHub("1-2", 4);
    f.addOtherDevice("1-1");
    // One drive behind hub 1-2, with three units; the second has no sg node and the third has no
    // block device.
    f.addDrive("1-2.3", {.units = {{.sg = "sg5", .block = "sdc"}, {.sg = "", .block = "sdd"}, {.sg = "sg4", .block = ""}}});
    const auto devices = FindMassStorageDevices(f.sysRoot());
    // The hub and the other device are excluded, leaving only the drive.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "1-2.3");
    EXPECT_EQ(devices[0].interface, "1-2.3:1.0");
    EXPECT_EQ(devices[0].driver, "");
    // unitCount counts every unit, but sgNodes lists only the named nodes, in unit order (sg5
    // before sg4, not sorted).
    EXPECT_EQ(devices[0].unitCount, 3);
    EXPECT_EQ(devices[0].sgNodes, (std::vector<std::string>{"sg5", "sg4"}));
    // This fixture never creates the scsi_generic class folder, so the sg driver reads as absent.
    EXPECT_FALSE(SgDriverPresent(f.sysRoot()));
}

}  // namespace
}  // namespace nalor
