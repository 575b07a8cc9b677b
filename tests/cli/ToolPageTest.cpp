// nalor-cli tool with the bad block, erase count and flash page actions, run as the built program
// in a copy of the sample station on a simulated drive that a whole LLF run formatted first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ConfigTestTemp.h"
#include "support/CliRunner.h"

namespace nalor {
namespace {

// Runs the page-level tool actions of nalor-cli on a simulated drive that llf has formatted, and
// checks their printed tables, the files they write and the option errors. The ToolPage fixture
// fetches a station before each test and appends the drive options to every command unless a test
// passes its own, as the S block test does to make the search find nothing. Count counts
// overlapping occurrences, and file reads back what an action wrote into the station.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

constexpr const char* kDrive = " --sim rom-a --state state --config ConfigFile/QZ7150_Normal.cfg";

class ToolPage : public ::testing::Test {
protected:
    void SetUp() override { station_ = testing::FreshSampleStation(); }
    // The second argument replaces the whole drive part, state folder included, so it must start
    // with a space.
    testing::CliRun run(const std::string& command, const char* drive = kDrive) {
        return testing::RunCli(command + drive, station_.string());
    }
    std::string file(const std::string& name) const { return testing::ReadBytes(station_ / name); }
    std::filesystem::path station_;
};

TEST_F(ToolPage, TablesAndPagesOfAFormattedDrive) {
    ASSERT_EQ(run("llf").status, 0);

    const testing::CliRun bad = run("tool bad-blocks --out bad.txt");
    ASSERT_EQ(bad.status, 0) << bad.out;
    EXPECT_EQ(bad.out.rfind("\nPackage\t\t\tEarly_bad\t\tLater_bad", 0), 0u) << bad.out;
    // DIE appears 32 times in the bad block table of this drive.
    EXPECT_EQ(Count(bad.out, " DIE "), 32u);
    EXPECT_NE(bad.out.find("\t\t\t   0\t\t(Blocks)"), std::string::npos) << bad.out;
    // The saved list is as the page holds it; the terminal gets a line end after the sums.
    EXPECT_EQ(file("bad.txt") + "\n", bad.out);

    const testing::CliRun counts = run("tool erase-counts");
    ASSERT_EQ(counts.status, 0);
    // One line plus two lines for each of 2076 entries: 4153 line ends.
    EXPECT_EQ(Count(counts.out, "\n"), 1u + 2 * 2076);

    // CE 1, block 2100, page 3; 2100 is 0x834, as the write report shows.
    const std::string page = " --ce 1 --block 2100 --page 3";
    const testing::CliRun written = run("tool page-write --pattern 55aa" + page);
    ASSERT_EQ(written.status, 0) << written.out;
    EXPECT_EQ(written.out, "Install FA Code.\r\nWrite Pass => BE:0x00 CE:0x01 CH:0x00 Block:0x834 Page:0x03 \n");

    const testing::CliRun read = run("tool page-read --hexdump --out page.bin" + page);
    ASSERT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(Count(read.out, "Read Fail"), 0u);
    EXPECT_NE(read.out.find("\n00000000  55 AA 55 AA 55 AA 55 AA 55 AA 55 AA 55 AA 55 AA  |U.U.U.U.U.U.U.U.|\n"),
              std::string::npos)
        << read.out.substr(0, 300);
    std::string expected;
    // 32 * 256 pairs of 55 AA give 16384 bytes, the same size as the erased page read below (32 *
    // 512).
    for (int i = 0; i < 32 * 256; ++i) expected += "\x55\xAA";
    EXPECT_EQ(file("page.bin"), expected);

    ASSERT_EQ(run("tool page-read --ce 1 --block 2100 --page 4 --out erased.bin").status, 0);
    // Page 4 of the same block was never written, so it reads back as erased 0xFF bytes.
    EXPECT_EQ(file("erased.bin"), std::string(32 * 512, '\xFF'));

    ASSERT_EQ(run("tool be-info --be 1 --out be.bin").status, 0);
    EXPECT_EQ(file("be.bin").size(), 1024u);

    // The S block's block: an erase asks, and is refused without --yes.
    const testing::CliRun info = run("tool ssd-info");
    const size_t at = info.out.find("S Block at Block = 0x");
    ASSERT_NE(at, std::string::npos) << info.out;
    // The four hex digits after the 21-character prefix "S Block at Block = 0x" give the S block's
    // block number.
    const int sBlock = std::stoi(info.out.substr(at + 21, 4), nullptr, 16);
    const std::string sAddress = " --block " + std::to_string(sBlock);
    const testing::CliRun refused = run("tool page-erase" + sAddress);
    EXPECT_EQ(refused.status, 1);
    // Not even an Erase line is printed before the refusal.
    EXPECT_EQ(Count(refused.out, "Erase"), 0u) << refused.out;
    const testing::CliRun erased = run("tool page-erase --yes" + sAddress);
    EXPECT_EQ(erased.status, 0);
    EXPECT_NE(erased.out.find("Erase Pass.\r\n"), std::string::npos) << erased.out;
}

TEST_F(ToolPage, WithoutSBlockNothingIsListed) {
    // With sblock-search=none no S block is found: the list exits 1 and prints nothing.
    const testing::CliRun bad = run("tool bad-blocks", " --sim rom-a,sblock-search=none --config ConfigFile/QZ7150_Normal.cfg");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
}

TEST_F(ToolPage, BadOptions) {
    // Each is a usage error, exit 2: out of range values, a repeated option, options the action
    // does not take or combinations it refuses, and a missing input file.
    for (const char* args : {"tool page-read --bch 17", "tool page-read --pattern 55aa", "tool page-write",
                             "tool page-write --pattern 55aa --in x.bin", "tool bad-blocks --be 1",
                             "tool page-read --page 255 --range 2", "tool page-read --block 65536",
                             "tool page-erase --ce", "tool page-read --loop 0", "tool page-read --be 1 --be 2",
                             "tool page-write --in missing.bin", "tool be-info --page 1"}) {
        EXPECT_EQ(run(args).status, 2) << args;
    }
}

}  // namespace
}  // namespace nalor
