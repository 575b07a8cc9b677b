// nalor-cli config, run as the built program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ConfigTestTemp.h"
#include "support/CliRunner.h"

namespace nalor {
namespace {

using testing::FreshTestFolder;
using testing::ReadBytes;

// Runs nalor-cli config as a built program on the sample configuration files and checks what show
// prints, what save writes and which exit codes the errors give. Every test is skipped when the
// program is not built. show prints one KEY=value line per key, numbers in hexadecimal, and save
// reproduces the sample file byte for byte. Usage and input errors exit 2, while a write into a
// missing folder exits 1.
const std::filesystem::path& kCli = testing::CliPath();
const std::filesystem::path kSamples = std::filesystem::path(NALOR_SOURCE_DIR) / "examples" / "ConfigFile";

using testing::CliRun;
using testing::RunCli;

class ConfigCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "nalor-cli is not built";
    }
};

TEST_F(ConfigCommand, ShowPrintsEveryKeyAndSaveWritesTheStationFormat) {
    CliRun show = RunCli("config show '" + (kSamples / "QZ7150_SelfTest.cfg").string() + "'");
    EXPECT_EQ(show.status, 0);
    // rfind at position 0 checks that the output starts with these two lines.
    EXPECT_EQ(show.out.rfind("LLF_PATH=LLF\nLLF_FILENAME=QZ7150_LLF_A.bin\n", 0), 0u);
    EXPECT_NE(show.out.find("\nLLF_LOAD_ADDR=0x28800\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nDEFECT_LIMIT=0x1E\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nTEST_PATTERN3=0x4\nPAT_FILE1=\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nUSE_FPGA=0x0\n"), std::string::npos);

    auto dir = FreshTestFolder();
    const auto out = dir / "copy.cfg";
    EXPECT_EQ(RunCli("config save '" + (kSamples / "QZ7150_Normal.cfg").string() + "' '" +
                     out.string() + "'").status, 0);
    EXPECT_EQ(ReadBytes(out), ReadBytes(kSamples / "QZ7150_Normal.cfg"));
}

TEST_F(ConfigCommand, ErrorsGiveClearExitCodes) {
    auto dir = FreshTestFolder();
    EXPECT_EQ(RunCli("config --help").status, 0);
    EXPECT_EQ(RunCli("config").status, 2);
    // A missing file argument is a usage error.
    EXPECT_EQ(RunCli("config show").status, 2);
    EXPECT_EQ(RunCli("config show '" + (dir / "missing.cfg").string() + "'").status, 2);
    // A folder given in place of the file is an input error too.
    EXPECT_EQ(RunCli("config show '" + dir.string() + "'").status, 2);
    EXPECT_EQ(RunCli("config save '" + (kSamples / "QZ7150_Normal.cfg").string() + "' '" +
                     (dir / "no" / "x.cfg").string() + "'").status, 1);
}

}  // namespace
}  // namespace nalor
