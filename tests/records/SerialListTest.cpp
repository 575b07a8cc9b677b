/*
 * Tests SerialList, which hands out serial numbers from a text file one take at a time and
 * rewrites the taken line in place as a used line that records the time and port. The line rules
 * decide which lines are skipped, unused, used or bad. A bad or repeated line, a used-up list, or
 * an unreadable or unwritable file makes take hand out nothing and leaves the file byte for byte,
 * with the same problem text that inspect reports. The last test has threads and forked processes
 * take from one file at once and checks that no serial is handed out twice.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "records/SerialList.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

constexpr int64_t kWhen = 1781337903120;  // some moment in 2026

TEST(SerialList, LinesAreTakenInOrderAndMarkedUsedInPlace) {
    const fs::path file = FreshTestFolder() / "serials.txt";
    // CR LF and LF lines, comments, blanks and a last line without a line break all stay.
    WriteBytes(file, "# batch 7\r\n\r\nSN001\r\n  SN002  \n# spare\nSN003");
    const SerialList list(file.string());
    // Only serial lines count: the two comments and the blank line are not unused serials.
    EXPECT_EQ(list.inspect().unused, 3u);

    SerialListTake take = list.take(3, kWhen);
    ASSERT_TRUE(take.ok()) << take.problem;
    EXPECT_EQ(take.serial, "SN001");
    // Only the taken line is replaced, along with its surrounding spaces; its CR LF ending and the
    // rest of the file stay byte for byte.
    EXPECT_EQ(ReadBytes(file), "# batch 7\r\n\r\n" + UsedSerialLine("SN001", kWhen, 3) + "\r\n  SN002  \n# spare\nSN003");

    // A station started again on the same file goes on where the last one stopped.
    const SerialList again(file.string());
    // A fresh object rereads the file, so SN001 is seen as used; the port passed in, here 12, is
    // what the used line records.
    EXPECT_EQ(again.take(12, kWhen + 1000).serial, "SN002");
    EXPECT_EQ(again.take(1, kWhen + 2000).serial, "SN003");
    const std::string full = ReadBytes(file);
    EXPECT_EQ(full, "# batch 7\r\n\r\n" + UsedSerialLine("SN001", kWhen, 3) + "\r\n" +
                        UsedSerialLine("SN002", kWhen + 1000, 12) + "\n# spare\n" + UsedSerialLine("SN003", kWhen + 2000, 1));

    // Used up: nothing is handed out and the file stays as it is.
    take = again.take(2, kWhen + 3000);
    // With 3 serials marked used, that count appears in the problem text.
    EXPECT_FALSE(take.ok());
    EXPECT_TRUE(take.serial.empty());
    EXPECT_NE(take.problem.find("used up (3 serial numbers used)"), std::string::npos) << take.problem;
    EXPECT_EQ(ReadBytes(file), full);
    const SerialListState state = again.inspect();
    EXPECT_EQ(state.unused, 0u);
    EXPECT_EQ(state.used, 3u);
    // inspect reports the same problem that the failed take returned.
    EXPECT_EQ(state.problem, take.problem);
}

TEST(SerialList, UsedLineNamesSerialTimeWithZoneAndPort) {
    const std::string line = UsedSerialLine("SN-12", kWhen, 16);
    // The used line starts with the serial, the word used and kWhen's date in local time, and ends
    // with the port.
    ASSERT_EQ(line.rfind("SN-12 used 2026-", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 8), " port 16");
    // ...T08:05:03.120+01:00: the zone's offset closes the time.
    const std::string time = line.substr(11, line.size() - 8 - 11);
    ASSERT_GE(time.size(), 6u) << line;
    // The zone offset is a sign then hh:mm, so the sign sits 6 characters from the end and the
    // colon 3 from the end.
    EXPECT_TRUE(time[time.size() - 6] == '+' || time[time.size() - 6] == '-') << time;
    EXPECT_EQ(time[time.size() - 3], ':') << time;
    // A used line parses back as Used with its serial, so a reread list never hands it out again.
    EXPECT_EQ(ParseSerialListLine(line).kind, SerialListLine::Kind::Used);
    EXPECT_EQ(ParseSerialListLine(line).serial, "SN-12");
}

// Blank lines and # lines are skipped, with or without a space after the #. Surrounding spaces and
// a trailing CR are trimmed, and 20 characters is the longest serial accepted. A space inside the
// serial, or a used suffix that lacks the full form, makes the line Bad.
TEST(SerialList, LineRules) {
    using Kind = SerialListLine::Kind;
    const struct {
        const char* line;
        Kind kind;
        const char* serial;
        const char* problemPart;
    } cases[] = {
        {"", Kind::Skipped, "", ""},
        {"   \t", Kind::Skipped, "", ""},
        {"# SN001", Kind::Skipped, "", ""},
        {"#SN001", Kind::Skipped, "", ""},
        {"AB-12_x.9", Kind::Unused, "AB-12_x.9", ""},
        {"  SN7 \r", Kind::Unused, "SN7", ""},
        {"12345678901234567890", Kind::Unused, "12345678901234567890", ""},
        {"123456789012345678901", Kind::Bad, "", "MAX length = 20."},
        {"SN*1", Kind::Bad, "", "Illgal Serial Number character = '*'"},
        {"AB 12", Kind::Bad, "", "is not one serial number"},
        {"SN1 used 2026-01-01T00:00:00.000+00:00 port 2", Kind::Used, "SN1", ""},
        {"SN1 usedx", Kind::Bad, "", "is not one serial number"},
    };
    for (const auto& c : cases) {
        const SerialListLine got = ParseSerialListLine(c.line);
        EXPECT_EQ(got.kind, c.kind) << '"' << c.line << '"';
        EXPECT_EQ(got.serial, c.serial) << '"' << c.line << '"';
        // An empty problemPart is found in any string, so rows without a problem check only kind
        // and serial.
        EXPECT_NE(got.problem.find(c.problemPart), std::string::npos) << got.problem;
    }
}

TEST(SerialList, BadOrRepeatedLinesStopTheListUntilFixed) {
    const fs::path file = FreshTestFolder() / "serials.txt";
    const struct {
        const char* text;
        const char* problemPart;
    } cases[] = {
        {"SN001\nSN 002\nSN003\n", "line 2: \"SN 002\" is not one serial number"},
        {"SN001 used 2026-01-01T00:00:00.000+00:00 port 1\nSN002\nSN001\n", "line 3: serial number SN001 is on line 1"},
        {"SN001\nSN/02\n", "line 2: serial number SN/02 is refused: Illgal Serial Number character = '/'"},
        {"# only comments\n\n", "is used up (0 serial numbers used)"},
        {"", "is used up"},
    };
    // Each case rewrites the same file and opens a new list, so no state carries over between
    // cases.
    for (const auto& c : cases) {
        WriteBytes(file, c.text);
        const SerialList list(file.string());
        // Line numbers count from 1 over every line, and a repeat is reported even when the first
        // copy is already used.
        EXPECT_NE(list.inspect().problem.find(c.problemPart), std::string::npos) << list.inspect().problem;
        const SerialListTake take = list.take(1, kWhen);
        EXPECT_TRUE(take.serial.empty()) << c.text;
        EXPECT_NE(take.problem.find(c.problemPart), std::string::npos) << take.problem;
        // The problem names the file, and the file keeps exactly the bytes written.
        EXPECT_NE(take.problem.find(file.string()), std::string::npos) << take.problem;
        EXPECT_EQ(ReadBytes(file), c.text);
    }
}

TEST(SerialList, UnreadableOrUnwritableListsHandOutNothing) {
    const fs::path folder = FreshTestFolder();
    const SerialList missing((folder / "missing.txt").string());
    // A missing file reports that the list cannot be read, and inspect adds the system's error
    // text.
    EXPECT_NE(missing.take(1, kWhen).problem.find("cannot read the serial list"), std::string::npos);
    EXPECT_NE(missing.inspect().problem.find("No such file or directory"), std::string::npos)
        << missing.inspect().problem;
    const SerialList directory(folder.string());
    EXPECT_NE(directory.inspect().problem.find("Is a directory"), std::string::npos) << directory.inspect().problem;

    // Permission bits do not stop root, so the rest of this test only runs for other users.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    const fs::path file = locked / "serials.txt";
    WriteBytes(file, "SN001\n");
    const SerialList list(file.string());
    ASSERT_EQ(list.inspect().unused, 1u);
    // The folder turns read-only while the file itself stays writable. Take still fails with
    // Permission denied, so taking needs to create something in the folder. The mode is restored
    // before any check, so later steps and cleanup can write there.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const SerialListTake take = list.take(1, kWhen);
    ::chmod(locked.c_str(), 0755);
    EXPECT_TRUE(take.serial.empty());
    EXPECT_NE(take.problem.find("Permission denied"), std::string::npos) << take.problem;
    EXPECT_EQ(ReadBytes(file), "SN001\n");

    // With the lock file there, the read-only folder still refuses the rewrite.
    ASSERT_TRUE(list.take(1, kWhen).ok());
    // The successful take marked SN001 used; writing SN002 over the file gives the list one fresh
    // serial again.
    WriteBytes(file, "SN002\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const SerialListTake refused = list.take(1, kWhen);
    ::chmod(locked.c_str(), 0755);
    EXPECT_TRUE(refused.serial.empty());
    // The refusal names the serial that was not taken, and the file keeps it unused.
    EXPECT_NE(refused.problem.find("serial number SN002 not taken: cannot mark it used"), std::string::npos)
        << refused.problem;
    EXPECT_EQ(ReadBytes(file), "SN002\n");
}

TEST(SerialList, ProcessesAndThreadsTakingAtOnceNeverShareASerial) {
    constexpr int kProcesses = 3;
    constexpr int kThreads = 3;
    constexpr int kTakesEach = 12;
    // Six takers of twelve each need exactly 72 serials, so a refusal or a double hand-out cannot
    // hide.
    constexpr int kSerials = (kProcesses + kThreads) * kTakesEach;
    const fs::path folder = FreshTestFolder();
    const fs::path file = folder / "serials.txt";
    std::string text;
    for (int i = 0; i < kSerials; ++i) text += "SN" + std::to_string(1000 + i) + "\n";
    WriteBytes(file, text);

    // Every taker writes what it got to its own file: one serial a line, "-" for a refusal.
    auto takeMany = [&](const fs::path& out, int port) {
        // Each taker opens its own SerialList, so the takers share nothing but the file.
        const SerialList list(file.string());
        std::string got;
        for (int i = 0; i < kTakesEach; ++i) {
            const SerialListTake take = list.take(port, kWhen + i);
            got += (take.ok() ? take.serial : "-") + "\n";
        }
        WriteBytes(out, got);
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // All processes are forked before any thread starts, so each child copies a
        // single-threaded process.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child takes its serials and then leaves with _exit, so it skips the test framework's
        // teardown and exit handlers.
        if (pid == 0) {
            takeMany(folder / ("process" + std::to_string(p)), p + 1);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    // Threads use ports 10 to 12, and the processes use 1 to 3.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(takeMany, folder / ("thread" + std::to_string(t)), 10 + t);
    for (std::thread& t : threads) t.join();
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::set<std::string> taken;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Only the takers' output files are read; the serial list itself is skipped.
        if (name.rfind("process", 0) != 0 && name.rfind("thread", 0) != 0) continue;
        const std::string got = ReadBytes(entry.path());
        size_t start = 0;
        while (start < got.size()) {
            const size_t end = got.find('\n', start);
            const std::string serial = got.substr(start, end - start);
            EXPECT_NE(serial, "-");
            // A serial seen twice across all outputs fails here.
            EXPECT_TRUE(taken.insert(serial).second) << serial << " handed out twice";
            start = end + 1;
        }
    }
    EXPECT_EQ(taken.size(), size_t(kSerials));
    const SerialListState state = SerialList(file.string()).inspect();
    // The file agrees with the outputs: every serial is marked used and none is left.
    EXPECT_EQ(state.used, size_t(kSerials));
    EXPECT_EQ(state.unused, 0u);
}

}  // namespace
}  // namespace nalor
