/*
 * Checks serial number handling from splitting and stepping a serial up to handing serials out to
 * ports. A serial is split into a text part and a number part, using decimal or hexadecimal
 * digits, and NextSerial and SerialRangeUsedUp step and bound that number part. TakeSerialForPort
 * works through a SharedConfig record backed by the configuration file and a lock file beside it.
 * Each take either hands a port a serial and saves the advanced base, or refuses with a status and
 * a reason the port can show. Later tests run takes from sixteen threads and from four processes
 * at once, then cover the checks made before Start and on typed entries.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <latch>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigFile.h"
#include "config/ConfigTestTemp.h"
#include "transport/ResultCodes.h"
#include "config/SerialNumbers.h"
#include "config/SharedConfig.h"
#include "platform/ChildProcess.h"

namespace nalor {
namespace {

using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// The number part is the run of the mode's digits at the end of the serial. With hex, "CASE7"
// gives "E7" because S stops the run, and "SN12A" has no decimal number part, since A ends it.
TEST(SerialParts, SplitAtTheLongestRunOfDigitsOfTheMode) {
    struct Case {
        const char* serial;
        bool hex;
        const char* text;
        const char* num;
    } cases[] = {
        {"SN0099", false, "SN", "0099"}, {"12345", false, "", "12345"},  {"SN-12", false, "SN-", "12"},
        {"SN12A", false, "SN12A", ""},   {"", false, "", ""},            {"CASE7", false, "CASE", "7"},
        {"CASE7", true, "CAS", "E7"},    {"DEAD", true, "", "DEAD"},     {"SNaf", true, "SN", "af"},
        {"BOX", true, "BOX", ""},        {"A1b2-0fF", true, "A1b2-", "0fF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialTextPart(c.serial, c.hex), c.text) << c.serial << " hex=" << c.hex;
        EXPECT_EQ(SerialNumPart(c.serial, c.hex), c.num) << c.serial << " hex=" << c.hex;
    }
}

// The number part goes up by one in place and keeps its width. Letters keep their own case ("SNaf"
// to "SNb0"), and 9 becomes an upper-case A in hex. A serial with all digits at their maximum
// wraps to zeros and counts as used up. A serial with no number part comes back unchanged and is
// never counted as used up.
TEST(SerialNext, DecimalAndHexadecimalCarryCaseAndWrap) {
    struct Case {
        const char* serial;
        bool hex;
        const char* next;
        bool usedUp;  // the next one would wrap: the last serial of its range
    } cases[] = {
        {"SN0099", false, "SN0100", false}, {"SN9999", false, "SN0000", true}, {"SN99", false, "SN00", true},
        {"12345", false, "12346", false},   {"SN-12", false, "SN-13", false},   {"SN12A", false, "SN12A", false},
        {"ABC", false, "ABC", false},       {"", false, "", false},             {"SNab9", false, "SNab0", true},
        {"SN0F", false, "SN0F", false},     {"SN0F", true, "SN10", false},      {"SN09", true, "SN0A", false},
        {"SNaf", true, "SNb0", false},      {"SNFF", true, "SN00", true},       {"DEAD", true, "DEAE", false},
        {"ABf", true, "AC0", false},        {"9", true, "A", false},            {"ab9", true, "abA", false},
        {"Xe", true, "Xf", false},          {"XE", true, "XF", false},          {"fF", true, "00", true},
        {"SN-0fF", true, "SN-100", false},  {"SNZ", true, "SNZ", false},        {"SN19", false, "SN20", false},
        {"SN99", true, "SN9A", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextSerial(c.serial, c.hex), c.next) << c.serial << " hex=" << c.hex;
        EXPECT_EQ(SerialRangeUsedUp(c.serial, c.hex), c.usedUp) << c.serial << " hex=" << c.hex;
    }
}

class SerialFile : public ::testing::Test {
protected:
    // Each test gets a fresh folder, and ownPath points at line.cfg inside it, which is where
    // saves and the lock go.
    void SetUp() override {
        dir_ = FreshTestFolder();
        path_ = (dir_ / "line.cfg").string();
        std::strcpy(config_.ownPath, path_.c_str());
        std::strcpy(config_.model, "QZ SSD");
    }
    ProductionConfig reload() {
        ProductionConfig loaded;
        // A reload must succeed, so LoadConfig has to return 1 for every file the tests expect to
        // exist.
        EXPECT_EQ(LoadConfig(trace_, path_, loaded), 1);
        return loaded;
    }
    // The file as SaveConfig writes config_ with serial as its base serial.
    std::string fileWith(const char* serial) const {
        // Works on a copy, so config_ keeps its own serial while the exact expected file bytes are
        // built.
        ProductionConfig c = config_;
        SetSerialField(c.serial, serial);
        return FormatConfig(c);
    }
    std::filesystem::path dir_;
    std::string path_;
    ProductionConfig config_;
    NullTrace trace_;
};

// showSerial is the hexadecimal switch here ("SNaf" steps to "SNb0"). Loading the model back shows
// that the whole record was saved, not just the serial.
TEST_F(SerialFile, IncreaseSavesTheWholeRecordToItsOwnFile) {
    std::strcpy(config_.serial, "SNaf");
    config_.showSerial = 1;
    ASSERT_TRUE(IncreaseSerial(trace_, config_));
    EXPECT_STREQ(config_.serial, "SNb0");
    ProductionConfig loaded = reload();
    EXPECT_STREQ(loaded.serial, "SNb0");
    EXPECT_STREQ(loaded.model, "QZ SSD");
}

// When the save fails, IncreaseSerial returns false, yet the serial in memory has already moved
// on, and the trace names the file that could not be opened.
TEST_F(SerialFile, IncreaseReportsAFailedSave) {
    CaptureTrace trace;
    const std::string missing = (dir_ / "no-such-folder" / "x.cfg").string();
    std::strcpy(config_.ownPath, missing.c_str());
    std::strcpy(config_.serial, "SN0099");
    EXPECT_FALSE(IncreaseSerial(trace, config_));
    EXPECT_STREQ(config_.serial, "SN0100");
    EXPECT_TRUE(trace.contains("Open CFG File: " + missing + " failed!!\n"));
}

// One take on port 5 for each way a base serial can be: what the drive gets, what the port and
// the record show, and what the configuration file holds afterwards. A failed take never hands
// out a serial that is empty, has no digits, wraps around, or is already used.
TEST_F(SerialFile, TakeCases) {
    using S = SerialTakeStatus;
    // ask, inc and hex go into askSerial, incSerial and showSerial. Index 4 is reported as "port
    // 5". When the file is ahead of the record, its SERIAL wins: record SN0001 with file SN0500
    // hands out SN0500 and leaves SN0501.
    struct Case {
        const char* name;
        const char* record;  // base serial of the loaded record
        const char* file;    // SERIAL in the file; nullptr: there is no file
        uint32_t ask, inc, hex;
        S status;
        const char* serial;  // handed out, or the one refused
        const char* after;   // SERIAL in the file and the record afterwards
    } cases[] = {
        {"normal increase", "SN0099", "SN0099", 0, 1, 0, S::Taken, "SN0099", "SN0100"},
        {"the file is ahead of the record", "SN0001", "SN0500", 0, 1, 0, S::Taken, "SN0500", "SN0501"},
        {"hexadecimal", "SN0F", "SN0F", 0, 1, 1, S::Taken, "SN0F", "SN10"},
        {"no file: written from the record", "SN7", nullptr, 0, 1, 0, S::Taken, "SN7", "SN8"},
        {"empty", "", "", 0, 1, 0, S::EmptyBase, "", ""},
        {"emptied in the file", "SN0001", "", 0, 1, 0, S::EmptyBase, "", ""},
        {"no digits", "SN12A", "SN12A", 0, 1, 0, S::NoDigits, "SN12A", "SN12A"},
        {"no digits, hexadecimal", "SNX", "SNX", 0, 1, 1, S::NoDigits, "SNX", "SNX"},
        {"rollover at the last serial", "SN99", "SN99", 0, 1, 0, S::RangeUsedUp, "SN99", "SN99"},
        {"rollover reached by another station", "SN97", "SN99", 0, 1, 0, S::RangeUsedUp, "SN99", "SN99"},
        {"hexadecimal rollover", "SNfF", "SNfF", 0, 1, 1, S::RangeUsedUp, "SNfF", "SNfF"},
        {"fixed serial", "SN5", "SN5", 0, 0, 0, S::Taken, "SN5", "SN5"},
        {"fixed serial ending in nines", "SN99", "SN99", 0, 0, 0, S::Taken, "SN99", "SN99"},
        {"fixed serial without digits", "SN12A", "SN12A", 0, 0, 0, S::NoDigits, "SN12A", "SN12A"},
        {"fixed empty serial", "", "", 0, 0, 0, S::EmptyBase, "", ""},
        {"asked each time", "SN0001", "SN0001", 1, 1, 0, S::Taken, "TYPED-7", "SN0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file, so a file written by one case never reaches the next.
        std::filesystem::remove(path_);
        config_.askSerial = c.ask;
        config_.incSerial = c.inc;
        config_.showSerial = c.hex;
        SetSerialField(config_.serial, c.record);
        // "TYPED-7" plays the serial typed at the prompt when asking is on. Otherwise "stale" must
        // be overwritten, even on a refusal, by the serial that was refused.
        SetSerialField(config_.portSerial[4], c.ask ? "TYPED-7" : "stale");
        if (c.file != nullptr) WriteBytes(path_, fileWith(c.file));
        const std::string before = c.file != nullptr ? ReadBytes(path_) : "";

        SharedConfig shared(config_);
        CaptureTrace trace;
        const SerialTake take = TakeSerialForPort(shared, 4, trace);
        EXPECT_EQ(take.status, c.status);
        EXPECT_EQ(take.serial, c.serial);
        EXPECT_EQ(shared.portSerial(4), c.serial);
        EXPECT_EQ(shared.baseSerial(), c.after);
        // A reason is given exactly when the take fails, and the port keeps the same reason to
        // show.
        EXPECT_EQ(take.reason.empty(), take.ok());
        EXPECT_EQ(shared.serialTakeFailure(4), take.reason);  // what the port's result can show
        if (!take.ok()) {
            EXPECT_TRUE(trace.contains("[TakeSerialForPort] " + take.reason + " (port 5)\n")) << trace.text();
        }
        if (c.status == S::RangeUsedUp) {
            EXPECT_TRUE(trace.contains("[TakeSerialForPort] serial range used up: ")) << trace.text();
        }
        // The file is written only for a take that succeeds with increasing on and asking off.
        // Fixed serials, typed serials and refusals leave it exactly as it was, or leave it
        // absent.
        const bool written = take.ok() && c.inc != 0 && c.ask == 0;
        if (written) {
            EXPECT_EQ(ReadBytes(path_), fileWith(c.after));  // the whole record, the new serial in it
        } else if (c.file != nullptr) {
            EXPECT_EQ(ReadBytes(path_), before);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path_));
        }
    }
}

// Starting at SN97, the first take hands out SN97 and the second SN98. SN99 is the last serial of
// the range, so the third and fourth takes are refused and the file stays at SN99.
TEST_F(SerialFile, TheLastSerialOfTheRangeIsNeverHandedOut) {
    config_.incSerial = 1;
    std::strcpy(config_.serial, "SN97");
    SharedConfig shared(config_);
    std::vector<std::string> taken;
    std::vector<SerialTakeStatus> statuses;
    for (int i = 0; i < 4; ++i) {
        SerialTake take = TakeSerialForPort(shared, i, trace_);
        statuses.push_back(take.status);
        if (take.ok()) taken.push_back(take.serial);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"SN97", "SN98"}));
    EXPECT_EQ(statuses[2], SerialTakeStatus::RangeUsedUp);
    EXPECT_EQ(statuses[3], SerialTakeStatus::RangeUsedUp);
    EXPECT_STREQ(reload().serial, "SN99");
}

// The lock file is the file's path plus ".lock", so a missing folder makes LockFailed. A folder
// standing where the file should be, or an empty path, gives FileUnreadable. None of these changes
// the base serial.
TEST_F(SerialFile, ALockThatCannotBeHadOrAFileThatCannotBeReadEndsTheTake) {
    config_.incSerial = 1;
    std::strcpy(config_.serial, "SN0099");
    const std::string missing = (dir_ / "gone" / "line.cfg").string();
    std::strcpy(config_.ownPath, missing.c_str());
    {
        SharedConfig shared(config_);
        const SerialTake take = TakeSerialForPort(shared, 1, trace_);
        EXPECT_EQ(take.status, SerialTakeStatus::LockFailed);
        EXPECT_NE(take.reason.find(missing + ".lock"), std::string::npos) << take.reason;
        EXPECT_EQ(shared.baseSerial(), "SN0099");
    }
    std::filesystem::create_directory(path_);  // a folder where the file should be
    std::strcpy(config_.ownPath, path_.c_str());
    {
        SharedConfig shared(config_);
        EXPECT_EQ(TakeSerialForPort(shared, 1, trace_).status, SerialTakeStatus::FileUnreadable);
        EXPECT_EQ(shared.baseSerial(), "SN0099");
    }
    config_.ownPath[0] = '\0';
    SharedConfig shared(config_);
    EXPECT_EQ(TakeSerialForPort(shared, 1, trace_).status, SerialTakeStatus::FileUnreadable);
}

// A save that fails (here a file size limit, as a full disk would) leaves the file as it was and
// the record following it, and ends the take; the serial the failed run never used goes to the
// next drive once the file can be written again.
TEST_F(SerialFile, AFailedSaveKeepsTheFileAndTheNextDriveGetsTheSameSerial) {
    config_.incSerial = 1;
    WriteBytes(path_, fileWith("SN0099"));
    const std::string before = ReadBytes(path_);
    // Runs in a child process because the file size limit and the ignored SIGXFSZ change the whole
    // process. The lambda's string is the verdict, and empty means every check in the child held.
    const std::string verdict = testing::InChildProcess([&]() -> std::string {
        SharedConfig shared(config_);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // 64 bytes is smaller than the saved record, so the save fails while the soft limit is in
        // force.
        const rlimit small{64, limit.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return "setrlimit refused";
        const SerialTake failed = TakeSerialForPort(shared, 1, trace_);
        if (failed.status != SerialTakeStatus::SaveFailed) return std::string("status ") + SerialTakeStatusName(failed.status);
        if (failed.reason.find("File too large") == std::string::npos) return "reason: " + failed.reason;
        if (shared.baseSerial() != "SN0099") return "record: " + shared.baseSerial();
        if (ReadBytes(path_) != before) return "the file changed";
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // After the old limit is restored, the next port gets the SN0099 the failed take never
        // used. The parent then reads SN0100 from that save.
        const SerialTake next = TakeSerialForPort(shared, 3, trace_);
        if (!next.ok() || next.serial != "SN0099") return "next take: " + next.serial + " " + next.reason;
        return "";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_STREQ(reload().serial, "SN0100");
}

TEST_F(SerialFile, TakeRefusesAPortOutOfRange) {
    std::strcpy(config_.serial, "SN1");
    config_.incSerial = 1;
    SharedConfig shared(config_);
    // Ports run from 0 to 15, so -1 and 16 are refused. The out-parameter form returns false and
    // clears the serial, and no file is created.
    for (int port : {-1, 16}) {
        std::string serial = "stale";
        EXPECT_FALSE(TakeSerialForPort(shared, port, trace_, serial));
        EXPECT_EQ(serial, "");
        EXPECT_EQ(TakeSerialForPort(shared, port, trace_).status, SerialTakeStatus::BadPort);
    }
    EXPECT_EQ(shared.baseSerial(), "SN1");
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(SerialFile, SixteenConcurrentTakesGetSixteenDistinctSerials) {
    config_.incSerial = 1;
    std::strcpy(config_.serial, "SN0990");
    SharedConfig shared(config_);
    std::vector<std::string> serials(16);
    std::vector<int> results(16, -1);
    // The latch holds all sixteen threads until each has arrived, so the takes overlap. The
    // jthreads join when the block ends, before any check.
    std::latch start(16);
    {
        std::vector<std::jthread> workers;
        for (int port = 0; port < 16; ++port) {
            workers.emplace_back([&, port] {
                start.arrive_and_wait();
                results[port] = TakeSerialForPort(shared, port, trace_, serials[port]);
            });
        }
    }
    std::set<std::string> distinct(serials.begin(), serials.end());
    EXPECT_EQ(distinct.size(), 16u);
    // The serials have the same width, so string order is number order: SN0990 plus sixteen takes
    // covers SN0990 to SN1005 and leaves SN1006.
    EXPECT_EQ(*distinct.begin(), "SN0990");
    EXPECT_EQ(*distinct.rbegin(), "SN1005");
    for (int port = 0; port < 16; ++port) {
        EXPECT_EQ(results[port], 1);
        EXPECT_EQ(shared.portSerial(port), serials[port]);
    }
    EXPECT_EQ(shared.baseSerial(), "SN1006");
    EXPECT_STREQ(reload().serial, "SN1006");
}

// Four processes, each a station with its own record loaded from one file and two workers,
// take 200 serials at once: the file hands each out once and ends 200 further on.
TEST_F(SerialFile, FourProcessesSharingTheFileNeverRepeatASerial) {
    constexpr int kProcesses = 4;
    constexpr int kWorkers = 2;
    constexpr int kTakesEach = 25;
    config_.incSerial = 1;
    WriteBytes(path_, fileWith("LOT-00100"));

    int go[2];
    // The pipe is the start gate. Each child closes its own write end and blocks in read, which
    // returns end-of-file only once the parent has closed its end after forking all four.
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1);  // all start when the parent closes its end
            ProductionConfig loaded;
            NullTrace quiet;
            // _exit leaves the child without running the parent's exit handlers or test teardown,
            // and a status of 3 marks a failed load.
            if (LoadConfig(quiet, path_, loaded) != 1) ::_exit(3);
            std::strcpy(loaded.ownPath, path_.c_str());
            // Each process has its own record loaded from the file, so the file and its lock are
            // the only thing the processes share.
            SharedConfig shared(loaded);
            std::vector<std::string> taken[kWorkers];
            {
                std::vector<std::thread> workers;
                for (int w = 0; w < kWorkers; ++w) {
                    workers.emplace_back([&, w] {
                        for (int i = 0; i < kTakesEach; ++i) {
                            SerialTake take = TakeSerialForPort(shared, w, quiet);
                            // A failed take is written as a line too, so it shows up in the
                            // duplicate, count or range checks.
                            taken[w].push_back(take.ok() ? take.serial : "FAILED " + take.reason);
                        }
                    });
                }
                for (std::thread& t : workers) t.join();
            }
            std::string lines;
            for (const auto& list : taken)
                for (const std::string& serial : list) lines += serial + "\n";
            WriteBytes(dir_ / ("taken" + std::to_string(p)), lines);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::set<std::string> all;
    size_t count = 0;
    for (int p = 0; p < kProcesses; ++p) {
        std::istringstream lines(ReadBytes(dir_ / ("taken" + std::to_string(p))));
        for (std::string line; std::getline(lines, line);) {
            ++count;
            EXPECT_TRUE(all.insert(line).second) << "handed out twice: " << line;
        }
    }
    // 4 processes with 2 workers each and 25 takes apiece make 200 serials, LOT-00100 to
    // LOT-00299, and the file ends at LOT-00300.
    EXPECT_EQ(count, size_t(kProcesses * kWorkers * kTakesEach));
    EXPECT_EQ(*all.begin(), "LOT-00100");
    EXPECT_EQ(*all.rbegin(), "LOT-00299");
    EXPECT_STREQ(reload().serial, "LOT-00300");
}

// An empty base serial is accepted. Otherwise there must be a number part in the mode: "SN12A"
// passes as hex ("2A") and fails as decimal. A refusal shows exactly one exclamation message.
TEST(SerialChecks, BaseSerialNeedsANumberPartUnlessEmpty) {
    struct Case {
        const char* serial;
        bool hex;
        bool accepted;
    } cases[] = {
        {"", false, true},    {"SN0099", false, true}, {"ABC", false, false},
        {"SN12A", false, false}, {"SN12A", true, true}, {"SNX", true, false},
    };
    for (const Case& c : cases) {
        RecordingUi ui;
        EXPECT_EQ(CheckBaseSerial(ui, c.serial, c.hex), c.accepted) << c.serial;
        auto messages = ui.messages();
        ASSERT_EQ(messages.size(), c.accepted ? 0u : 1u) << c.serial;
        if (!c.accepted) {
            EXPECT_EQ(messages[0].text, std::string("Serial Number = ") + c.serial + "\n No digits at the tail.");
            EXPECT_EQ(messages[0].caption, "ATA relative strings options");
            EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
        }
    }
}

// What the station checks before Start: with serials not asked, every drive must be able to get
// a proper serial; the message is the settings check's, or names the used-up range.
TEST(SerialChecks, BaseSerialRefusalBeforeStart) {
    // No refusal when serials are asked. An empty serial or one without digits is refused in both
    // modes. SN99 is refused only when increasing is on, because the base itself would be the last
    // serial handed out.
    const std::string noDigits = "\n No digits at the tail.";
    struct Case {
        const char* serial;
        uint32_t ask, inc, hex;
        std::string refusal;
    } cases[] = {
        {"", 0, 1, 0, "Serial Number = " + noDigits},
        {"", 0, 0, 0, "Serial Number = " + noDigits},
        {"SN12A", 0, 0, 0, "Serial Number = SN12A" + noDigits},
        {"SN12A", 0, 1, 1, ""},
        {"SN99", 0, 1, 0, "Serial Number = SN99\n Serial number range used up."},
        {"SN99", 0, 0, 0, ""},  // one fixed serial for every drive
        {"SN0001", 0, 1, 0, ""},
        {"", 1, 1, 0, ""},  // typed for every drive
        {"SN99", 1, 1, 0, ""},
    };
    for (const Case& c : cases) {
        ProductionConfig config;
        SetSerialField(config.serial, c.serial);
        config.askSerial = c.ask;
        config.incSerial = c.inc;
        config.showSerial = c.hex;
        EXPECT_EQ(BaseSerialRefusal(config), c.refusal) << c.serial << " ask=" << c.ask << " inc=" << c.inc;
    }
}

// The accepted entry shows that letters, digits, '-', '_' and '.' pass. The first character that
// is not allowed is named ("a+b#c" names '+'). 20 characters is the most allowed, and an empty
// entry asks for input.
TEST(SerialChecks, EntryTakesOnlyTheAllowedCharactersUpToTwentyOfThem) {
    struct Case {
        std::string entry;
        const char* message;  // empty when accepted
    } cases[] = {
        {"AB-12_x.9", ""},
        {"AB 12", "Illgal Serial Number character = ' '"},
        {"", "Please input Serial Number!"},
        {"SN/1", "Illgal Serial Number character = '/'"},
        {"a+b#c", "Illgal Serial Number character = '+'"},
        {std::string(20, '7'), ""},
        {std::string(21, '7'), "MAX length = 20."},
    };
    for (const Case& c : cases) {
        SerialEntryCheck check = ValidateSerialEntry(c.entry);
        EXPECT_EQ(check.ok, *c.message == '\0') << c.entry;
        EXPECT_EQ(check.message, c.message) << c.entry;
    }
    // Only the refused entry shows a message, so one message with an Information icon is recorded.
    RecordingUi ui;
    EXPECT_FALSE(CheckSerialEntry(ui, "AB 12"));
    EXPECT_TRUE(CheckSerialEntry(ui, "AB12"));
    auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Input Serial Number");
    EXPECT_EQ(messages[0].icon, MessageIcon::Information);
}

}  // namespace
}  // namespace nalor
