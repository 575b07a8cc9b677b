// nalor-cli llf, run as the built program from the sample station folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace nalor {
namespace {

struct CliRun {
    int status = -1;
    std::string out;
};

CliRun RunLlf(const std::string& args) {
    const std::filesystem::path cli = std::filesystem::path(NALOR_BINARY_DIR) / "nalor-cli";
    const std::string command = "cd '" + std::string(NALOR_SOURCE_DIR) + "/examples' && '" + cli.string() +
                                "' llf " + args + " 2>/dev/null";
    CliRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

constexpr const char* kConfig = "--config ConfigFile/QZ7150_Normal.cfg";

TEST(LlfCommand, BadArgumentsAreUsageErrors) {
    for (const std::string args : {"--sim rom-a", "--config ConfigFile/QZ7150_Normal.cfg",
                                   "--sim rom-a --config ConfigFile/QZ7150_Normal.cfg --port 17",
                                   "--sim rom-a --config ConfigFile/QZ7150_Normal.cfg --port x",
                                   "--sim rom-a --config ConfigFile/QZ7150_Normal.cfg --serial 123456789012345678901",
                                   "--sim rom-a --config missing.cfg", "--sim rom-a --config a.cfg --config b.cfg"}) {
        EXPECT_EQ(RunLlf(args).status, 2) << args;
    }
    const CliRun help = RunLlf("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("RESULT FAIL 0x%02X location=0x%08X"), std::string::npos);
}

TEST(LlfCommand, PrintsTheRunLogAndTheVerdict) {
    const CliRun unsupported = RunLlf(std::string("--sim rom-a,rom=0x12345678 ") + kConfig + " --port 4 --serial SN77");
    EXPECT_EQ(unsupported.status, 1);
    EXPECT_NE(unsupported.out.find("\r\nSerial Number: SN77"), std::string::npos) << unsupported.out;
    EXPECT_NE(unsupported.out.find("\r\nUSB Port\t:4"), std::string::npos);
    EXPECT_NE(unsupported.out.find("\nRESULT FAIL 0x01 location=0xFFFFFFFF\n"), std::string::npos);

    // A passing run saves the next serial into its configuration: give it a copy.
    const std::filesystem::path copy = std::filesystem::path(NALOR_BINARY_DIR) / "llf-command-test.cfg";
    std::filesystem::copy_file(std::filesystem::path(NALOR_SOURCE_DIR) / "examples/ConfigFile/QZ7150_Normal.cfg", copy,
                               std::filesystem::copy_options::overwrite_existing);
    const CliRun run = RunLlf("--sim rom-a --config '" + copy.string() + "'");
    const bool passed = run.out.find("\nRESULT PASS 0x00\n") != std::string::npos;
    EXPECT_EQ(run.status, passed ? 0 : 1);
    EXPECT_TRUE(passed || run.out.find("\nRESULT FAIL 0x") != std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\r\nLoad Bank3 FW Code to PRAM..."), std::string::npos);
}

}  // namespace
}  // namespace nalor
