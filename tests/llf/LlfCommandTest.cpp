// nalor-cli llf, run as the built program in a copy of the sample station folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/CliRunner.h"

namespace nalor {
namespace {

// A fresh copy of the sample station's own files per test (tests may run in parallel
// processes): runs write logs and advance the serial.
const std::filesystem::path& StationCopy() {
    // The lambda runs once per test process, so the folder is named after whichever test first
    // calls StationCopy, and every later test in that process reuses the same copy.
    static const std::filesystem::path folder = [] {
        namespace fs = std::filesystem;
        const fs::path target = fs::path(NALOR_BINARY_DIR) / "llf-command-station" /
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Any copy left by an earlier run is removed first, because fs::copy reports an error when
        // a target file already exists.
        fs::remove_all(target);
        fs::create_directories(target);
        const fs::path examples = fs::path(NALOR_SOURCE_DIR) / "examples";
        for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
            fs::copy(examples / item, target / item, fs::copy_options::recursive);
        return target;
    }();
    return folder;
}

// Each call runs the llf subcommand with the given arguments and hands RunCli the station copy's
// path.
testing::CliRun RunLlf(const std::string& args) { return testing::RunCli("llf " + args, StationCopy().string()); }

constexpr const char* kConfig = "--config ConfigFile/QZ7150_Normal.cfg";

TEST(LlfCommand, BadArgumentsAreUsageErrors) {
    // Each argument set breaks one rule: no --config, no --sim, port 17, a non-numeric port, a
    // 21-character serial, a config file that does not exist, or --config given twice. Each must
    // end with status 2.
    for (const std::string args : {"--sim rom-a", "--config ConfigFile/QZ7150_Normal.cfg",
                                   "--sim rom-a --config ConfigFile/QZ7150_Normal.cfg --port 17",
                                   "--sim rom-a --config ConfigFile/QZ7150_Normal.cfg --port x",
                                   "--sim rom-a --config ConfigFile/QZ7150_Normal.cfg --serial 123456789012345678901",
                                   "--sim rom-a --config missing.cfg", "--sim rom-a --config a.cfg --config b.cfg"}) {
        EXPECT_EQ(RunLlf(args).status, 2) << args;
    }
    const testing::CliRun help = RunLlf("--help");
    EXPECT_EQ(help.status, 0);
    // The help text has to show the failure line's format, with its printf placeholders.
    EXPECT_NE(help.out.find("RESULT FAIL 0x%02X location=0x%08X"), std::string::npos);
}

TEST(LlfCommand, PrintsTheRunLogAndTheVerdict) {
    // With rom=0x12345678 the run fails with status 1. The CR LF run log still reaches stdout, and
    // the verdict line ends with a bare newline.
    const testing::CliRun unsupported = RunLlf(std::string("--sim rom-a,rom=0x12345678 ") + kConfig + " --port 4 --serial SN77");
    EXPECT_EQ(unsupported.status, 1);
    EXPECT_NE(unsupported.out.find("\r\nSerial Number: SN77"), std::string::npos) << unsupported.out;
    EXPECT_NE(unsupported.out.find("\r\nUSB Port\t:4"), std::string::npos);
    EXPECT_NE(unsupported.out.find("\nRESULT FAIL 0x01 location=0xFFFFFFFF\n"), std::string::npos);

    // The plain rom-a profile with the sample config is the passing path, with status 0.
    const testing::CliRun run = RunLlf(std::string("--sim rom-a ") + kConfig);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\nRESULT PASS 0x00\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\r\nLoad Bank3 FW Code to PRAM..."), std::string::npos);
}

}  // namespace
}  // namespace nalor
