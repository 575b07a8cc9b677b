/*
 * Tests the run log helpers: building port and history folder paths, creating those folders,
 * writing per-port logs named by the clock, and writing serial-named result files. A RecordingUi
 * captures what the operator would be shown, so each test can check the exact messages and that no
 * others appear. Writes are in text mode, so every LF on disk gains a CR. The result file tests
 * check that no run ever replaces another run's file, including when several ports write the same
 * serial at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "platform/Clock.h"
#include "records/RunLogFiles.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// Collects bare file names only, so tests can count a folder's files or read each one back by
// name.
std::set<std::string> FileNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Port numbers given here count from 0, so port 2 gives PORT3. A trailing slash on the base is not
// doubled, and an empty PC id leaves that level out. For history folders, 0 puts MP before the BOM
// and 2 puts RDT. TextModeBytes turns each LF into CR LF, so an existing CR LF becomes CR CR LF.
TEST(RunLogPaths, FoldersJoinWithSlashAndSkipAnEmptyPcId) {
    EXPECT_EQ(PortLogFolder("/station", "", 2), "/station/PORT3");
    EXPECT_EQ(PortLogFolder("/station/", "20260102_08", 0), "/station/20260102_08/PORT1");
    EXPECT_EQ(PortLogFolder("/station", "20260102_08", 15), "/station/20260102_08/PORT16");
    EXPECT_EQ(LogHistoryFolder("/base", 0, "BOM7", "WO1"), "/base/MPBOM7/WO1/log_history");
    EXPECT_EQ(LogHistoryFolder("/base", 2, "BOM7", "WO1"), "/base/RDTBOM7/WO1/log_history");
    EXPECT_EQ(TextModeBytes("a\r\nb\nc"), "a\r\r\nb\r\nc");
}

TEST(RunLogPaths, FolderCreation) {
    fs::path dir = FreshTestFolder();
    EXPECT_TRUE(CreatePortLogFolders(dir.string(), "PC1"));
    // All sixteen PORT folders are made under the PC id folder, numbered from 1.
    for (int port = 1; port <= 16; ++port) EXPECT_TRUE(fs::is_directory(dir / "PC1" / ("PORT" + std::to_string(port))));

    RecordingUi ui;
    const std::string history = LogHistoryFolder(dir.string(), 0, "B", "W");
    EXPECT_TRUE(CreateLogHistoryFolder(ui, history));
    EXPECT_TRUE(fs::is_directory(history));
    WriteBytes(dir / "plain", "x");
    // A plain file stands where a folder is needed, so creation fails and the operator gets
    // exactly one message whose text is the failing path.
    const std::string blocked = (dir / "plain" / "log_history").string();
    EXPECT_FALSE(CreateLogHistoryFolder(ui, blocked));
    auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, blocked);
    EXPECT_EQ(messages[0].caption, "Create Folder Failed!!!");
}

TEST(RunLogPortFile, NamedByTheClockAndWrittenInTextMode) {
    fs::path dir = FreshTestFolder();
    const std::string folder = PortLogFolder(dir.string(), "", 2);
    fs::create_directories(folder);
    FakeClock clock;
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 2;
    at.tm_mday = 4;
    at.tm_hour = 5;
    at.tm_min = 6;
    at.tm_sec = 7;
    clock.setLocalTime(at);
    // The name comes from the clock, not from the time inside the log: 05:06:07 plus 2000 gives
    // the 050609 in the expected name.
    clock.advance(2000);
    RecordingUi ui;
    const std::string log = "2026/03/04 05:06:07\r\nline\r\n**********************************";
    LogFileWrite w = WritePortLog(ui, clock, folder, log);
    EXPECT_TRUE(w.written);
    EXPECT_EQ(w.path, folder + "/QZ7150_20260304_050609.log");
    // Each CR LF in the log comes back as CR CR LF, showing the file was written in text mode.
    EXPECT_EQ(ReadBytes(w.path), "2026/03/04 05:06:07\r\r\nline\r\r\n**********************************");
    EXPECT_TRUE(ui.messages().empty());

    // Same second again: the first log stays, the second gets a name of its own.
    w = WritePortLog(ui, clock, folder, "second");
    EXPECT_TRUE(w.written);
    EXPECT_EQ(w.path, folder + "/QZ7150_20260304_050609_2.log");
    EXPECT_EQ(ReadBytes(w.path), "second");
    EXPECT_EQ(FileNames(folder).size(), 2u);
}

TEST(RunLogPortFile, AFileThatCannotBeCreatedOnlyTellsTheOperator) {
    fs::path dir = FreshTestFolder();
    FakeClock clock;
    RecordingUi ui;
    // PORT9 was never created, so opening the file fails; nothing is written and the only effect
    // is the message below.
    LogFileWrite w = WritePortLog(ui, clock, (dir / "PORT9").string(), "log");
    EXPECT_FALSE(w.written);
    auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "open log file failed !!!");
}

class ResultFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = FreshTestFolder(); }
    // Every write through the fixture uses serial SN7 and the fixture's own recorder.
    LogFileWrite write(const std::string& log, bool passed, bool autoHandler = false) {
        return WriteResultFile(ui_, autoHandler, dir_.string(), log, passed, "SN7");
    }
    // Counts only the repeated-serial warnings, so other messages do not change the total.
    size_t repeatMessages() const {
        size_t n = 0;
        for (const auto& m : ui_.messages()) n += m.text == "The same serial number repeated LLF 4 times";
        return n;
    }
    fs::path dir_;
    RecordingUi ui_;
};

TEST_F(ResultFiles, EveryRunKeepsAFileOfItsOwn) {
    struct Case {
        const char* serial;
        bool passed;
        bool autoHandler;
        std::vector<std::string> names;
        size_t repeatMessages;  // from the fourth name on, unless the handler link is on
    };
    const Case cases[] = {
        {"SN7", true, false, {"SN7.txt", "SN7(1).txt", "SN7(2).txt", "SN7(3).txt", "SN7(4).txt", "SN7(5).txt"}, 3},
        {"SN7",
         false,
         true,
         {"SN7(fail).txt", "SN7(fail2).txt", "SN7(fail3).txt", "SN7(fail4).txt", "SN7(fail5).txt", "SN7(fail6).txt"},
         0},
        // A drive that failed before it took a serial: names of their own, no serial repeated.
        {"",
         false,
         false,
         {"(no-serial)(fail).txt", "(no-serial)(fail2).txt", "(no-serial)(fail3).txt", "(no-serial)(fail4).txt",
          "(no-serial)(fail5).txt", "(no-serial)(fail6).txt"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + (c.passed ? " passed" : " failed"));
        // SetUp runs again so each case starts in a fresh folder, and a local recorder keeps each
        // case's messages apart.
        SetUp();
        RecordingUi ui;
        for (size_t run = 0; run < c.names.size(); ++run) {
            const std::string log = "run " + std::to_string(run) + "\n";
            const LogFileWrite w = WriteResultFile(ui, c.autoHandler, dir_.string(), log, c.passed, c.serial);
            EXPECT_TRUE(w.written);
            EXPECT_EQ(w.path, (dir_ / c.names[run]).string());
            // repeatedSerial turns true from the fourth write of the same serial (run index 3),
            // but never when the serial is empty.
            EXPECT_EQ(w.repeatedSerial, run >= 3 && c.serial[0] != '\0') << run;
        }
        // Nothing replaced: each file still holds its own run.
        EXPECT_EQ(FileNames(dir_).size(), c.names.size());
        // Each file still holds its own run text, with the LF turned into CR LF, so no later run
        // overwrote it.
        for (size_t run = 0; run < c.names.size(); ++run)
            EXPECT_EQ(ReadBytes(dir_ / c.names[run]), "run " + std::to_string(run) + "\r\n");
        size_t repeats = 0;
        for (const auto& m : ui.messages()) repeats += m.text == "The same serial number repeated LLF 4 times";
        EXPECT_EQ(repeats, c.repeatMessages);
        EXPECT_EQ(ui.messages().size(), c.repeatMessages) << "no other message";
    }
}

TEST_F(ResultFiles, AnExistingFailFileLeadsToFail2) {
    // A fail file left from before counts like an earlier run: the new write moves on to fail2 and
    // the old content survives without any message.
    WriteBytes(dir_ / "SN7(fail).txt", "old");
    LogFileWrite f = write("new", false);
    EXPECT_EQ(f.path, (dir_ / "SN7(fail2).txt").string());
    EXPECT_EQ(ReadBytes(dir_ / "SN7(fail).txt"), "old");
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(ResultFiles, PortsReportingTheSameSerialAtOnceNeverShareAName) {
    constexpr int kPorts = 4;
    std::latch start(kPorts);
    std::vector<LogFileWrite> writes(kPorts);
    {
        std::vector<std::jthread> ports;
        for (int port = 0; port < kPorts; ++port) {
            ports.emplace_back([&, port] {
                // The latch holds all four threads until each has arrived, so their writes start
                // together.
                start.arrive_and_wait();
                writes[port] = write("port " + std::to_string(port), true);
            });
        }
    }
    std::set<std::string> paths;
    for (const LogFileWrite& w : writes) {
        EXPECT_TRUE(w.written);
        paths.insert(w.path);
    }
    EXPECT_EQ(paths.size(), size_t(kPorts));
    std::set<std::string> contents;
    for (const std::string& name : FileNames(dir_)) contents.insert(ReadBytes(dir_ / name));
    EXPECT_EQ(contents, (std::set<std::string>{"port 0", "port 1", "port 2", "port 3"}));
    // Four writes of SN7 reach the fourth name exactly once, so exactly one warning appears.
    EXPECT_EQ(repeatMessages(), 1u);
}

TEST_F(ResultFiles, SerialsThatNameNoFileInTheFolderAndMissingFoldersFail) {
    fs::create_directories(dir_ / "sub");
    // A serial with a parent-folder step is refused, and no file appears in the folder above.
    LogFileWrite w = WriteResultFile(ui_, false, (dir_ / "sub").string(), "x", true, "../escape");
    EXPECT_FALSE(w.written);
    EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
    w = WriteResultFile(ui_, false, (dir_ / "missing").string(), "x", false, "SN1");
    EXPECT_FALSE(w.written);
    // A failed write still reports the path it tried; both failures show the same operator
    // message.
    EXPECT_EQ(w.path, (dir_ / "missing" / "SN1(fail).txt").string());
    auto messages = ui_.messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) EXPECT_EQ(m.text, "open log file failed !!!");
}

}  // namespace
}  // namespace nalor
