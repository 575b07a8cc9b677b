/*
 * Tests the datagram sockets that pass blocks of kLinkBlockSize bytes between sockets named for
 * the station and the handler, and the helpers that find, start and reap other programs. Each
 * SocketFolder test gets its own folder under /tmp, where socket files are bound by name and
 * removed with the folder afterwards. The cases cover the sender's path on received datagrams,
 * oversized datagrams, absent, stale and live socket files, refused names, the default socket
 * folder taken from the environment, and spawning programs and reading their exit codes.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ProcessSpawn.h"
#include "platform/UnixSocket.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

// Socket paths must stay below 108 bytes, so the folder lives in /tmp.
class SocketFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the created
        // folder.
        char pattern[] = "/tmp/nalor-sock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // path joins the folder and a socket name with SocketPath, which adds a slash only when the
    // folder lacks one.
    std::string path(const char* name) const { return SocketPath(dir_, name); }
    std::string dir_;
};

// A socket file whose owner has gone: bound, then closed without removing the file.
void MakeStaleSocket(const std::string& path) {
    // Binding creates the socket file and closing the descriptor does not remove it, leaving a
    // file nobody listens on.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying stops one byte short of sun_path, so its last byte stays the zero from addr{}.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST_F(SocketFolder, BlocksTravelWithTheSenderPathAndOwnerOnlyFile) {
    UnixSocket station, handler;
    ASSERT_EQ(station.bind(path(kStationSocketName)), 0);
    ASSERT_EQ(handler.bind(path(kHandlerSocketName)), 0);
    struct stat st{};
    ASSERT_EQ(::stat(path(kStationSocketName).c_str(), &st), 0);
    // The bound socket file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Datagram d;
    // With nothing sent yet, receive does not block but returns EAGAIN, and a zero-millisecond
    // wait finds nothing readable.
    EXPECT_EQ(station.receive(d), EAGAIN);
    EXPECT_FALSE(station.waitReadable(0));

    std::vector<uint8_t> block(kLinkBlockSize);
    // A varied byte pattern makes a shifted or partial copy fail the comparison below.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    ASSERT_EQ(handler.sendTo(path(kStationSocketName), block.data(), block.size()), 0);
    ASSERT_TRUE(station.waitReadable(1000));
    ASSERT_EQ(station.receive(d), 0);
    EXPECT_EQ(d.length, kLinkBlockSize);
    // The path the sender is bound to comes with the datagram.
    EXPECT_EQ(d.sender, path(kHandlerSocketName));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), d.data.begin()));

    // An unnamed sender arrives without an address.
    UnixSocket unnamed;
    ASSERT_EQ(unnamed.openUnbound(), 0);
    ASSERT_EQ(unnamed.sendTo(path(kStationSocketName), block.data(), 4), 0);
    ASSERT_EQ(station.receive(d), 0);
    EXPECT_EQ(d.length, 4u);
    // openUnbound gives a socket without a name, so the receiver sees an empty sender.
    EXPECT_EQ(d.sender, "");
}

TEST_F(SocketFolder, OversizedDatagramReportsItsLengthAndFillsOnlyTheBlock) {
    UnixSocket station, handler;
    ASSERT_EQ(station.bind(path(kStationSocketName)), 0);
    ASSERT_EQ(handler.bind(path(kHandlerSocketName)), 0);
    // 4000 bytes is more than a block: receive reports the full length sent, while d.data holds
    // only what fits, all of it 0xAB.
    std::vector<uint8_t> big(4000, 0xAB);
    ASSERT_EQ(handler.sendTo(path(kStationSocketName), big.data(), big.size()), 0);
    Datagram d;
    ASSERT_EQ(station.receive(d), 0);
    EXPECT_EQ(d.length, 4000u);
    EXPECT_EQ(d.data.back(), 0xAB);
    // The next datagram is not polluted by the rest of the big one.
    uint8_t one = 0x11;
    ASSERT_EQ(handler.sendTo(path(kStationSocketName), &one, 1), 0);
    // The rest of the big datagram is discarded, so the next receive gets only the one new byte
    // and the one after that EAGAIN.
    ASSERT_EQ(station.receive(d), 0);
    EXPECT_EQ(d.length, 1u);
    EXPECT_EQ(station.receive(d), EAGAIN);
}

TEST_F(SocketFolder, AbsentStaleAndLivePeers) {
    UnixSocket sender;
    ASSERT_EQ(sender.openUnbound(), 0);
    uint8_t b = 0;
    std::string target = path(kHandlerSocketName);
    EXPECT_FALSE(UnixSocket::isListening(target));
    // With no file at the path a send fails with ENOENT, with a stale file with ECONNREFUSED, and
    // isListening is false in both cases.
    EXPECT_EQ(sender.sendTo(target, &b, 1), ENOENT);

    MakeStaleSocket(target);
    EXPECT_FALSE(UnixSocket::isListening(target));
    EXPECT_EQ(sender.sendTo(target, &b, 1), ECONNREFUSED);

    // A stale file is replaced; a live owner is not.
    UnixSocket owner;
    // bind replaces the stale file, but once a live owner holds the path a second bind gets
    // EADDRINUSE and the owner keeps listening.
    ASSERT_EQ(owner.bind(target), 0);
    EXPECT_TRUE(UnixSocket::isListening(target));
    UnixSocket second;
    EXPECT_EQ(second.bind(target), EADDRINUSE);
    EXPECT_TRUE(UnixSocket::isListening(target));

    // Closing removes the file; the peer is gone.
    owner.close();
    // close removes the socket file, so a later send finds nothing and gets ENOENT again.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(sender.sendTo(target, &b, 1), ENOENT);
}

TEST_F(SocketFolder, NamesThatAreNoSocketOrTooLongAreRefused) {
    std::string plain = path("plain");
    std::ofstream(plain) << "x";
    UnixSocket s;
    // bind does not replace a file that is not a socket: it returns EEXIST and the file stays.
    EXPECT_EQ(s.bind(plain), EEXIST);
    EXPECT_TRUE(fs::exists(plain));

    // 120 characters plus the folder exceed the 108-byte sun_path, so bind and sendTo give
    // ENAMETOOLONG, and the failed bind leaves the socket closed.
    std::string longPath = dir_ + "/" + std::string(120, 'n');
    EXPECT_EQ(s.bind(longPath), ENAMETOOLONG);
    EXPECT_FALSE(s.isOpen());
    ASSERT_EQ(s.openUnbound(), 0);
    uint8_t b = 0;
    EXPECT_EQ(s.sendTo(longPath, &b, 1), ENAMETOOLONG);
    EXPECT_FALSE(UnixSocket::isListening(longPath));

    UnixSocket closed;
    Datagram d;
    // A socket that was never opened gives EBADF for both receive and send.
    EXPECT_EQ(closed.receive(d), EBADF);
    EXPECT_EQ(closed.sendTo(path(kStationSocketName), &b, 1), EBADF);
}

TEST(SocketFolderDefault, FollowsTheEnvironment) {
    // The variable's old value is kept so it can be put back at the end.
    const char* saved = std::getenv(kSocketFolderVariable);
    std::string keep = saved ? saved : "";
    ::setenv(kSocketFolderVariable, "/somewhere/else", 1);
    EXPECT_EQ(DefaultSocketFolder(), "/somewhere/else");
    ::unsetenv(kSocketFolderVariable);
    // Without the variable the default is XDG_RUNTIME_DIR when that is set and non-empty,
    // otherwise /tmp.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DefaultSocketFolder(), (runtime && *runtime) ? std::string(runtime) : "/tmp");
    if (saved) ::setenv(kSocketFolderVariable, keep.c_str(), 1);
    // A trailing slash on the folder is not doubled.
    EXPECT_EQ(SocketPath("/a/", "B"), "/a/B");
    EXPECT_EQ(SocketPath("/a", "B"), "/a/B");
}

TEST_F(SocketFolder, SpawnFindsTheCurrentFolderFirstAndPassesTheEnvironment) {
    std::string script = dir_ + "/nalor-probe-program";
    {
        std::ofstream out(script);
        // The script writes NALOR_PROBE and its argument count into the file named by its first
        // argument, then exits with 7, so environment, arguments and exit code can all be checked.
        out << "#!/bin/sh\nprintf '%s|%s' \"$NALOR_PROBE\" \"$#\" > \"$1\"\nexit 7\n";
    }
    ::chmod(script.c_str(), 0755);

    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    // Changing the working directory lets FindProgram find the script there ahead of PATH; it is
    // changed back before any assert on the spawn result can end the test in the wrong folder.
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    std::string found = FindProgram("nalor-probe-program");
    EXPECT_EQ(found, script);
    EXPECT_NE(FindProgram("sh"), "");  // from PATH
    EXPECT_EQ(FindProgram("nalor-no-such-program"), "");

    int pid = -1;
    std::string marker = dir_ + "/marker";
    int rc = SpawnProgram("nalor-probe-program", {marker}, {"NALOR_PROBE=yes"}, pid);
    ASSERT_EQ(::chdir(saved), 0);
    ASSERT_EQ(rc, 0);
    int code = -1;
    ASSERT_TRUE(WaitProgram(pid, 5000, &code));
    EXPECT_EQ(code, 7);
    std::ifstream in(marker);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "yes|1" shows the environment entry arrived and exactly one argument was passed.
    EXPECT_EQ(text, "yes|1");

    // A name that cannot be found gives ENOENT and leaves pid at -1, and a file without execute
    // permission is refused with ENOENT too.
    EXPECT_EQ(SpawnProgram("nalor-no-such-program", {}, {}, pid), ENOENT);
    EXPECT_EQ(pid, -1);
    std::ofstream(dir_ + "/not-executable") << "x";
    EXPECT_EQ(SpawnProgram(dir_ + "/not-executable", {}, {}, pid), ENOENT);
}

TEST(ProcessSpawn, EndedProgramsAreReapedOnce) {
    int pid = -1;
    ASSERT_EQ(SpawnProgram("sh", {"-c", "sleep 0.2"}, {}, pid), 0);
    // The program sleeps 0.2 s, so just after spawning it has not ended.
    EXPECT_FALSE(ProgramEnded(pid));
    int code = -1;
    ASSERT_TRUE(WaitProgram(pid, 5000, &code));
    EXPECT_EQ(code, 0);
    // A second look at a reaped program is no error.
    EXPECT_TRUE(ProgramEnded(pid, &code));
    EXPECT_EQ(code, -1);

    ASSERT_EQ(SpawnProgram("sh", {"-c", "kill -9 $$"}, {}, pid), 0);
    ASSERT_TRUE(WaitProgram(pid, 5000, &code));
    // A program killed by signal 9 gets the code 128 + 9.
    EXPECT_EQ(code, 128 + 9);
}

}  // namespace
}  // namespace nalor
