// nalor-cli tool as a built program in a copy of the sample station folder: argument errors,
// the reports on a drive a whole `llf --state` run formatted, saves and refused questions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConfigTestTemp.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

// Runs the built nalor-cli program's tool command as a child process inside a station folder and
// checks its exit status, standard output and standard error. RunCli forks, sends the child's
// streams to files in that folder and reads them into a ProgramRun once the child ends. The
// ToolCommand fixture skips every test when the program is not built, and before each test it gets
// a station folder from testing::FreshSampleStation. The report test needs its steps in order: its
// first llf run formats the simulated drive and leaves the flash in the st state folder, and every
// later tool call reads that flash back.
struct ProgramRun {
    // Stays -1 when the fork or the wait fails or the child ends by a signal, so such a run never
    // matches an expected exit code.
    int status = -1;
    std::string out;
    std::string err;
};

// Splits args on whitespace, so no single argument can hold a space; the program path is built
// from the build folder.
ProgramRun RunCli(const std::string& args, const fs::path& folder) {
    std::vector<std::string> argv{(fs::path(NALOR_BINARY_DIR) / "nalor-cli").string()};
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    const fs::path outPath = folder / "run.out";
    const fs::path errPath = folder / "run.err";
    // Output goes to files rather than pipes, so a long report cannot fill a pipe and stall the
    // child while the parent sits in waitpid.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child first changes into the station folder so that relative paths such as
        // ConfigFile/... and the st state folder resolve there.
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard input reads /dev/null, so any prompt sees end of input at once instead of
        // waiting for a keyboard.
        const int in = open("/dev/null", O_RDONLY);
        // 126 marks a failed setup in the child and 127 a failed execv, both apart from the 0, 1
        // and 2 the tool's own exits give in these tests.
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0) _exit(126);
        std::vector<char*> raw;
        // execv takes non-const char pointers, so they point into argv's own strings, which live
        // until execv replaces the process or returns.
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        // _exit leaves the forked copy without running the parent's atexit handlers or flushing
        // stdio buffers it inherited.
        _exit(127);
    }
    ProgramRun run;
    int raw = 0;
    // Only a normal exit sets the status; both files are still read after a failed run, so their
    // text can explain the failure.
    if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.out = testing::ReadBytes(outPath);
    run.err = testing::ReadBytes(errPath);
    return run;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Each search starts one past the last hit, so overlapping matches count: "aaa" holds "aa"
    // twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The drive every report test addresses: the rom-a simulation with its flash kept in the station's
// st folder.
constexpr const char* kDrive = "--sim rom-a --state st --config ConfigFile/QZ7150_Normal.cfg";

class ToolCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(NALOR_BINARY_DIR) / "nalor-cli")) GTEST_SKIP() << "nalor-cli is not built";
        station_ = testing::FreshSampleStation();
    }
    // Prefixes the tool subcommand; the llf run calls RunCli directly because llf is not a tool
    // action.
    ProgramRun tool(const std::string& args) { return RunCli("tool " + args, station_); }
    fs::path station_;
};

TEST_F(ToolCommand, UsageErrors) {
    struct Case {
        const char* args;
        const char* names;
    } cases[] = {
        {"--sim rom-a --config ConfigFile/QZ7150_Normal.cfg", "give an ACTION: "},
        {"frobnicate --sim rom-a --config ConfigFile/QZ7150_Normal.cfg", "unknown action 'frobnicate'"},
        {"ssd-info --sim rom-a", "--config FILE is required"},
        {"ssd-info --sim rom-a --config ConfigFile/QZ7150_Normal.cfg --port 17", "--port"},
        {"ssd-info --device /dev/null --state st --config ConfigFile/QZ7150_Normal.cfg", "--state needs --sim"},
        {"ssd-info --sim rom-a --config ConfigFile/QZ7150_Normal.cfg --bogus", "unknown argument '--bogus'"},
        {"save-sblock --sim rom-a --config ConfigFile/QZ7150_Normal.cfg", "--out FILE"},
    };
    // Every usage error must exit 2 with nothing on stdout and, on stderr, both the specific
    // complaint and the pointer to the help text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = tool(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(see 'nalor-cli tool --help')"), std::string::npos) << run.err;
    }
    // An unknown action lists the actions.
    const ProgramRun run = tool("frobnicate --sim rom-a --config ConfigFile/QZ7150_Normal.cfg");
    for (const char* name : {"flash-info", "ssd-info", "save-sblock", "save-code-group", "save-param-group"})
        EXPECT_NE(run.err.find(name), std::string::npos) << name;

    // --help is not an error: it exits 0 and prints the action list on stdout, indented by two
    // spaces.
    const ProgramRun help = tool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("  save-param-group"), std::string::npos) << help.out;
}

TEST_F(ToolCommand, ReportsAndSavesAfterAnLlfRun) {
    // Formats the simulated drive; every later call reads the flash this run leaves in st, so the
    // test stops here if it fails.
    ProgramRun run = RunCli(std::string("llf ") + kDrive, station_);
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    run = tool(std::string("ssd-info ") + kDrive);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("=== Port 1 is attached === \nFlash ID = "), 0u) << run.out;
    EXPECT_NE(run.out.find("        Model name: NALOR SIM SSD"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    Dram Ini file: Dram_Samsung_64MB\n"), std::string::npos);
    // One summary line per chip; 16 chips with this configuration.
    EXPECT_EQ(Count(run.out, ", ODBT Block = 0x"), 16u);
    EXPECT_EQ(run.err, "");

    // Status 40 repeats a chip at most three times.
    const std::string retried = "--state st --config ConfigFile/QZ7150_Normal.cfg --sim rom-a,odbt-retry=";
    run = tool("ssd-info " + retried + "3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Count(run.out, "WRONG content"), 0u) << run.out;
    EXPECT_EQ(Count(run.out, "        defect block_01 = "), 16u);
    run = tool("ssd-info " + retried + "4");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("BE0, Chip0, ODBT Block = 0x206F(8303), WRONG content at Page=0, SFT loop = 0\n\n"),
              std::string::npos)
        << run.out;
    // The wrong chip's code stays: the later chips get their summary lines only.
    EXPECT_EQ(Count(run.out, ", ODBT Block = 0x"), 16u);
    // Once the first chip is wrong, no chip prints defect block lines.
    EXPECT_EQ(Count(run.out, "        defect block_01 = "), 0u);

    // The port given with --port appears in the report's header line.
    run = tool(std::string("flash-info ") + kDrive + " --port 3");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("=== Port 3 is attached === \n"), 0u) << run.out;
    EXPECT_EQ(Count(run.out, " [FSH] "), 16u) << run.out;

    run = tool(std::string("save-sblock ") + kDrive + " --out saved/sblock");
    // A failed save exits 1, not 2: the arguments themselves were valid.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tool: Save S Block contents: Can not save file:"), std::string::npos) << run.err;
    run = tool(std::string("save-sblock ") + kDrive + " --out sblock");
    EXPECT_EQ(run.status, 0) << run.err;
    // .bin is added to the --out name given as sblock; the S block file holds 1024 bytes.
    EXPECT_EQ(fs::file_size(station_ / "sblock.bin"), 1024u);
    run = tool(std::string("save-code-group ") + kDrive + " --out code.img");
    EXPECT_EQ(run.status, 0) << run.err;
    // The code group file is 458 sectors of 512 bytes, 234496 bytes, and here the name is kept as
    // given.
    EXPECT_EQ(fs::file_size(station_ / "code.img"), 458u * 512);

    // A question is refused without --yes: the ODBTs stay.
    run = tool(std::string("erase-odbt ") + kDrive);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tool: Erase Flash: Erase Type = Erase ODBT Only Are you sure ?\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("add --yes"), std::string::npos) << run.err;
    // Every ODBT is still found after the refused erase.
    run = tool(std::string("ssd-info ") + kDrive);
    EXPECT_EQ(Count(run.out, "No ODBT Block"), 0u);
}

TEST_F(ToolCommand, MessageBoxesGoToStderrAndAFailureExitsOne) {
    // reset-fail=0:1 makes the simulated drive fail; the message box text is printed to stderr
    // with the tool: prefix and the run exits 1.
    const ProgramRun run = tool("ssd-info --sim rom-a,reset-fail=0:1 --config ConfigFile/QZ7150_Normal.cfg");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tool: ODBT Tool: Error code: 0x12\n"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace nalor
