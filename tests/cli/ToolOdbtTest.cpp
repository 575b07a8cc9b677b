// nalor-cli tool with the ODBT actions, run as the built program in a copy of the sample station
// on a simulated drive that a whole LLF run formatted first (its flash kept in --state).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/CliRunner.h"

namespace nalor {
namespace {

// Takes the ODBT actions of nalor-cli tool through a full cycle on a simulated drive and checks
// their refusals. FreshStation builds a station per test from the sample files in the source tree,
// in a folder named after the running test, so the two tests keep separate flash state; each test
// runs llf first, and the state folder keeps that flash for every later command. The round trip
// must run in order: save writes ODBT_BE<n>_PKG<n>.bin files, erase clears the ODBTs, build writes
// the files back to flash, compare matches flash against them, and a second llf then finds every
// ODBT.
std::filesystem::path FreshStation() {
    namespace fs = std::filesystem;
    const fs::path target = fs::path(NALOR_BINARY_DIR) / "tool-odbt-station" /
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears whatever an earlier run of the same test left, so the second llf cannot detect ODBTs
    // from old flash or files.
    fs::remove_all(target);
    fs::create_directories(target);
    const fs::path examples = fs::path(NALOR_SOURCE_DIR) / "examples";
    // Only these sample items are copied; the recursive option carries the folders among them
    // whole.
    for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
        fs::copy(examples / item, target / item, fs::copy_options::recursive);
    return target;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The leading space lets it be appended straight after each command.
constexpr const char* kDrive = " --sim rom-a --state state --config ConfigFile/QZ7150_Normal.cfg";

TEST(ToolOdbt, RoundTripThroughTheFilesAndTheNextLlfFindsTheOdbts) {
    const std::filesystem::path station = FreshStation();
    // Every command in a test goes to the same drive, state folder and station.
    auto run = [&](const std::string& command) { return testing::RunCli(command + kDrive, station.string()); };
    ASSERT_EQ(run("llf").status, 0);

    const testing::CliRun saved = run("tool odbt-save");
    EXPECT_EQ(saved.status, 0) << saved.out;
    EXPECT_EQ(Count(saved.out, "Save BE"), 16u) << saved.out;
    EXPECT_TRUE(std::filesystem::exists(station / "ODBT_BE1_PKG3.bin"));

    // An erase is never run without --yes.
    const testing::CliRun refused = run("tool erase-odbt");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(Count(refused.out, "Erase BE="), 0u);
    const testing::CliRun erased = run("tool erase-odbt --yes");
    EXPECT_EQ(erased.status, 0) << erased.out;
    EXPECT_EQ(Count(erased.out, "Erase BE="), 16u) << erased.out;
    EXPECT_NE(erased.out.find("    Erase Type = Erase ODBT Only done!\n"), std::string::npos);

    const testing::CliRun built = run("tool odbt-build");
    EXPECT_EQ(built.status, 0) << built.out;
    EXPECT_NE(built.out.find("   Write ODBT files to flash done!\n"), std::string::npos) << built.out;

    const testing::CliRun compared = run("tool odbt-compare");
    EXPECT_EQ(compared.status, 0) << compared.out;
    EXPECT_EQ(Count(compared.out, " is the same\n"), 16u) << compared.out;

    const testing::CliRun again = run("llf");
    EXPECT_EQ(again.status, 0) << again.out;
    // The second llf sees the earlier format and, with the rebuilt ODBTs, reports one for each of
    // the 16 chips.
    EXPECT_NE(again.out.find("[Second Time LLF!!!]"), std::string::npos);
    EXPECT_EQ(Count(again.out, "===> ODBT Exist"), 16u) << again.out;
}

TEST(ToolOdbt, CreateRefusedOnAFormattedDriveAndActionsTakeNoOptionsOfTheirOwn) {
    const std::filesystem::path station = FreshStation();
    auto run = [&](const std::string& command) { return testing::RunCli(command + kDrive, station.string()); };
    ASSERT_EQ(run("llf").status, 0);
    const testing::CliRun created = run("tool odbt-create");
    EXPECT_EQ(created.status, 1);
    EXPECT_NE(created.out.find("    Flash BE=0, Chip=0 has built ODBT already, Create ODBT files abort!\n"),
              std::string::npos)
        << created.out;
    // The refusal comes before any ODBT file is written.
    EXPECT_FALSE(std::filesystem::exists(station / "ODBT_BE0_PKG0.bin"));
    // An option belonging to another action is a usage error, exit 2.
    EXPECT_EQ(run("tool odbt-save --be 1").status, 2);
    EXPECT_EQ(run("tool rw-test").status, 1);  // asks, refused without --yes
}

}  // namespace
}  // namespace nalor
