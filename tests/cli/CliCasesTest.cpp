// Every command of nalor-cli and the companion programs, run as built programs in a copy of the
// sample station folder: argument errors, --version, --help and exit statuses, one row a case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "platform/ProgramVersion.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

// The exit status stays -1 when the child could not be waited for or did not exit normally, for
// instance when a signal killed it.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs program (a file of the build folder) with args split at spaces, in folder.
ProgramRun RunProgram(const std::string& program, const std::string& args, const fs::path& folder) {
    // argv[0] is the full path in the build folder, because execv does not search PATH. Arguments
    // are split at whitespace with no quoting, so no case can pass an argument that contains a
    // space.
    std::vector<std::string> argv{(fs::path(NALOR_BINARY_DIR) / program).string()};
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    // Output goes to files in the station folder and is read only after waitpid. Each run
    // truncates these files, so a run sees only its own output.
    const fs::path outPath = folder / "run.out";
    const fs::path errPath = folder / "run.err";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child exits with 126 when it cannot enter the folder or set up its streams, and with
        // 127 when execv fails.
        if (chdir(folder.c_str()) != 0) _exit(126);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard input is /dev/null, so a program that reads it sees end of file at once instead
        // of waiting.
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0) _exit(126);
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        // The raw pointers point into the child's own copy of argv's strings. On success execv
        // does not return.
        execv(raw[0], raw.data());
        _exit(127);
    }
    ProgramRun run;
    int raw = 0;
    // A fork failure or a kill by a signal leaves the status at -1, which no case expects.
    if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.out = testing::ReadBytes(outPath);
    run.err = testing::ReadBytes(errPath);
    return run;
}

enum class Kind {
    Usage,    // exit 2, one line on stderr naming `names` and pointing at --help, nothing on stdout
    Version,  // exit 0, "<program> <version>" on stdout
    Help,     // exit 0, the usage text on stdout, nothing on stderr
    Exit,     // exit `status`; `names` appears on stdout or stderr
};

// program holds the binary and, after a space, an optional subcommand, and Check splits them.
// names is matched as a substring, so an empty names always matches.
struct Case {
    const char* program;  // "nalor-cli llf", "nalor-codegen", ...
    const char* args;
    Kind kind;
    const char* names = "";
    int status = 0;
};

// Each test gets a fresh station folder with copies of the sample files, and Check runs one case
// against it and applies the expectations of its Kind.
class CliCases : public ::testing::Test {
protected:
    // Each test its own station folder: ctest runs the tests of this file side by side.
    void SetUp() override {
        // The test is skipped unless all three programs exist in the build folder.
        for (const char* p : {"nalor-cli", "nalor-codegen", "nalor-handler-sim"})
            if (!fs::exists(fs::path(NALOR_BINARY_DIR) / p)) GTEST_SKIP() << p << " is not built";
        // The path is held in a static pointer so that the static Check can reach it. SetUp and
        // TearDown set and clear it for each test.
        station_ = new fs::path(testing::FreshTestFolder() / "station");
        fs::create_directories(*station_);
        const fs::path examples = fs::path(NALOR_SOURCE_DIR) / "examples";
        // Commands run against copies, so any file they write stays inside this test's folder.
        for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
            fs::copy(examples / item, *station_ / item, fs::copy_options::recursive);
        // A configuration with a misspelt key: the loader ignores it, llf warns about it.
        std::string cfg = testing::ReadBytes(*station_ / "ConfigFile/QZ7150_Normal.cfg");
        const std::string key = "INC_SERIAL=0x1";
        // The sample configuration must contain INC_SERIAL=0x1. If it does not, find returns npos
        // and replace throws std::out_of_range.
        cfg.replace(cfg.find(key), key.size(), "INC_SERAIL=0x1");
        testing::WriteBytes(*station_ / "ConfigFile/Typo.cfg", cfg);
    }
    void TearDown() override {
        delete station_;
        station_ = nullptr;
    }

    static void Check(const Case& c) {
        const std::string command = c.program;
        const std::string binary = command.substr(0, command.find(' '));
        // For example, "nalor-cli llf" with "--port 17" runs nalor-cli with "llf --port 17". A
        // bare "nalor-codegen" gives an empty sub and passes its args alone.
        const std::string sub = command.size() > binary.size() ? command.substr(binary.size() + 1) + " " : "";
        // Each failure is labelled with the command and its arguments, since one test runs many
        // cases.
        SCOPED_TRACE(command + " " + c.args);
        const ProgramRun run = RunProgram(binary, sub + c.args, *station_);
        switch (c.kind) {
            case Kind::Usage:
                EXPECT_EQ(run.status, 2) << run.err;
                EXPECT_EQ(run.out, "");
                // The message must start with the full command, such as "nalor-cli llf: ", and end
                // with the pointer to that command's --help.
                EXPECT_EQ(run.err.find(command + ": "), 0u) << run.err;
                EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
                EXPECT_NE(run.err.find("(see '" + command + " --help')\n"), std::string::npos) << run.err;
                // The only newline must be the last character. For example, "x\n" has it at index
                // 1 = size - 1, while "a\nb\n" finds index 1, not 3, and fails.
                EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line:\n" << run.err;
                break;
            case Kind::Version:
                EXPECT_EQ(run.status, 0);
                // The version line names the full command, so "nalor-cli llf --version" must print
                // "nalor-cli llf " followed by kProgramVersion.
                EXPECT_EQ(run.out, command + " " + kProgramVersion + "\n");
                break;
            case Kind::Help:
                EXPECT_EQ(run.status, 0);
                // The help text starts with "Usage: " and the binary name only, without the
                // subcommand.
                EXPECT_EQ(run.out.find("Usage: " + binary), 0u) << run.out;
                EXPECT_NE(run.out.find("--version"), std::string::npos);
                EXPECT_EQ(run.err, "");
                break;
            case Kind::Exit:
                EXPECT_EQ(run.status, c.status) << run.out << run.err;
                // The expected text may appear on either stream.
                EXPECT_NE((run.out + run.err).find(c.names), std::string::npos) << run.out << run.err;
                break;
        }
    }

    static fs::path* station_;
};
fs::path* CliCases::station_ = nullptr;

// The path is relative, which works because RunProgram runs each program with the station folder
// as its working directory.
constexpr const char* kNormal = "--config ConfigFile/QZ7150_Normal.cfg";

TEST_F(CliCases, EveryCommandAnswersVersionAndHelp) {
    for (const char* program : {"nalor-cli", "nalor-cli identify", "nalor-cli fwinfo", "nalor-cli llf",
                                "nalor-cli params", "nalor-cli usb", "nalor-cli run", "nalor-cli config",
                                "nalor-cli doctor", "nalor-codegen", "nalor-handler-sim"}) {
        // Every program and every subcommand must answer both flags.
        Check({program, "--version", Kind::Version});
        Check({program, "--help", Kind::Help});
    }
    // --help wins wherever it stands, also after a bad argument.
    Check({"nalor-cli llf", "--port 99 --help", Kind::Help});
}

TEST_F(CliCases, BadArgumentsAreOneLineNamingThem) {
    // This is 21 characters, one past the 20 that --serial takes.
    const std::string longSerial(21, '7');
    const std::string serialArgs = std::string("--sim rom-a ") + kNormal + " --serial " + longSerial;
    // /nonexistent/x.log cannot be created, and Param is one of the copied folders, so --log is
    // refused in both cases before any run starts.
    const std::string logArgs = std::string("--sim rom-a ") + kNormal + " --log /nonexistent/x.log";
    const std::string folderLogArgs = std::string("--sim rom-a ") + kNormal + " --log Param";
    const Case cases[] = {
        {"nalor-cli", "", Kind::Usage, "give a command: config, doctor, fwinfo, history, identify, llf, params, run, tool, usb"},
        {"nalor-cli", "bogus", Kind::Usage, "unknown command 'bogus'"},
        {"nalor-cli identify", "--sim rom-a --bogus", Kind::Usage, "unexpected argument '--bogus'"},
        {"nalor-cli identify", "", Kind::Usage, "give one of --sim PROFILE or --device PATH"},
        {"nalor-cli identify", "--sim rom-a --device /dev/sg0", Kind::Usage, "--sim PROFILE or --device PATH"},
        {"nalor-cli identify", "--sim nonsense", Kind::Usage, "--sim 'nonsense'"},
        {"nalor-cli identify", "--sim rom-a --sim rom-b", Kind::Usage, "--sim given twice"},
        {"nalor-cli identify", "--sim rom-a --config", Kind::Usage, "--config needs a file"},
        {"nalor-cli identify", "--sim rom-a --config missing.cfg", Kind::Usage, "--config"},
        {"nalor-cli fwinfo", "--device", Kind::Usage, "--device needs a path"},
        {"nalor-cli fwinfo", "--sim rom-a extra", Kind::Usage, "unexpected argument 'extra'"},
        {"nalor-cli llf", "--port 17", Kind::Usage, "--port takes a station port from 1 to 16, not '17'"},
        {"nalor-cli llf", "--sim rom-a --config c.cfg --port 0", Kind::Usage, "--port"},
        {"nalor-cli llf", "--sim rom-a --config c.cfg --port x", Kind::Usage, "not 'x'"},
        {"nalor-cli llf", "--sim rom-a", Kind::Usage, "--config FILE is required"},
        {"nalor-cli llf", "--sim rom-a --config a.cfg --config b.cfg", Kind::Usage, "--config given twice"},
        {"nalor-cli llf", "--sim rom-a --config missing.cfg", Kind::Usage, "'missing.cfg'"},
        {"nalor-cli llf", serialArgs.c_str(), Kind::Usage, "--serial takes at most 20 characters"},
        {"nalor-cli llf", "--device /dev/sg9 --config c.cfg --state s", Kind::Usage, "--state needs --sim"},
        {"nalor-cli llf", "--sim rom-a --config c.cfg --work-order W", Kind::Usage, "--bom"},
        {"nalor-cli llf", logArgs.c_str(), Kind::Usage, "--log: cannot write '/nonexistent/x.log'"},
        {"nalor-cli llf", folderLogArgs.c_str(), Kind::Usage, "--log: 'Param' is a folder"},
        {"nalor-cli params", "", Kind::Usage, "--flash FILE is required"},
        {"nalor-cli params", "--flash", Kind::Usage, "--flash needs a file"},
        {"nalor-cli params", "--flash a --flash b", Kind::Usage, "--flash given twice"},
        {"nalor-cli params", "--flash a --bogus", Kind::Usage, "unexpected argument '--bogus'"},
        {"nalor-cli usb", "--mode 3", Kind::Usage, "--mode takes 1 or 2, not '3'"},
        {"nalor-cli usb", "--mode", Kind::Usage, "--mode needs a value"},
        {"nalor-cli usb", "--sim 17", Kind::Usage, "--sim takes a number of drives from 0 to 16, not '17'"},
        {"nalor-cli usb", "--sim x", Kind::Usage, "not 'x'"},
        {"nalor-cli usb", "--sim 2 --sysfs /sys", Kind::Usage, "--sim does not go with --sysfs"},
        {"nalor-cli usb", "--sim 2 --sim 3", Kind::Usage, "--sim given twice"},
        {"nalor-cli usb", "--bogus", Kind::Usage, "unexpected argument '--bogus'"},
        {"nalor-cli run", "--bogus", Kind::Usage, "'--bogus'"},
        {"nalor-cli run", "--sim 17", Kind::Usage, "--sim"},
        {"nalor-codegen", "", Kind::Usage, "give a command"},
        {"nalor-codegen", "bogus", Kind::Usage, "unknown command 'bogus'"},
        {"nalor-codegen", "samples", Kind::Usage, "samples needs a folder"},
        {"nalor-codegen", "samples /nonexistent", Kind::Usage, "'/nonexistent' is not a folder"},
        {"nalor-codegen", "image out.bin", Kind::Usage, "image needs --size N"},
        {"nalor-codegen", "image --size 300000", Kind::Usage, "image needs an output file"},
        {"nalor-codegen", "image --size 12x out.bin", Kind::Usage, "--size takes a decimal or 0x hexadecimal"},
        {"nalor-codegen", "image --size 0xFFFFFFFF out.bin", Kind::Usage, "--size takes 1 to"},
        {"nalor-codegen", "image --size 1000 out.bin", Kind::Usage, "cannot hold the code file header"},
        {"nalor-codegen", "image --size 300000 --seed", Kind::Usage, "--seed needs a number"},
        {"nalor-handler-sim", "--sockets 12", Kind::Usage, "--sockets takes sockets 0 to 11, not '12'"},
        {"nalor-handler-sim", "--sockets 1,x", Kind::Usage, "not 'x'"},
        {"nalor-handler-sim", "--mask 0x1000", Kind::Usage, "--mask"},
        {"nalor-handler-sim", "--poll-ms", Kind::Usage, "--poll-ms needs a value"},
        {"nalor-handler-sim", "--timeout-ms soon", Kind::Usage, "--timeout-ms"},
        {"nalor-handler-sim", "--texts a,b,c,d,e", Kind::Usage, "--texts"},
        {"nalor-handler-sim", "--bogus", Kind::Usage, "unexpected argument '--bogus'"},
    };
    // All cases share this test's station folder, and run.out and run.err are overwritten by each
    // run.
    for (const Case& c : cases) Check(c);
}

TEST_F(CliCases, SimpleCommandsExitWithZeroOneOrTwo) {
    const std::string llfPass = std::string("--sim rom-a ") + kNormal;
    // With this override, identify exits 1 with "controller not recognised", and llf ends with
    // RESULT FAIL 0x01.
    const std::string llfFail = std::string("--sim rom-a,rom=0x12345678 ") + kNormal;
    // /dev/full can be opened but fails every write.
    const std::string llfFullLog = llfPass + " --log /dev/full";
    const Case cases[] = {
        {"nalor-cli identify", "--sim rom-b", Kind::Exit, "rom=0x251910E6\n", 0},
        {"nalor-cli identify", "--sim rom-a,rom=0x12345678", Kind::Exit, "controller not recognised", 1},
        {"nalor-cli identify", "--device /nonexistent/sg9", Kind::Exit, "cannot open the drive", 1},
        {"nalor-cli fwinfo", "--sim rom-a", Kind::Exit, "romVersion=0x161E0D3C fwInfo1=0x", 0},
        {"nalor-cli fwinfo", "--device /nonexistent/sg9", Kind::Exit, "cannot open the drive", 1},
        {"nalor-cli params", "--flash Param/Flash_SIM.ini", Kind::Exit, "Parameter block", 0},
        {"nalor-cli params", "--flash Param/missing.ini", Kind::Exit, "cannot open flash parameter file", 1},
        {"nalor-cli usb", "--sysfs /nonexistent", Kind::Exit, "no usable USB root hub", 1},
        {"nalor-cli llf", llfPass.c_str(), Kind::Exit, "\nRESULT PASS 0x00\n", 0},
        {"nalor-cli llf", llfFail.c_str(), Kind::Exit, "\nRESULT FAIL 0x01 ", 1},
        // The log cannot take the run's text: the run itself passed, the command did not.
        {"nalor-cli llf", llfFullLog.c_str(), Kind::Exit, "cannot write the log to /dev/full", 1},
        {"nalor-codegen", "image --size 300000 --seed 7 image.bin", Kind::Exit, "image.bin: 300000 bytes", 0},
        {"nalor-codegen", "image --size 300000 /nonexistent/image.bin", Kind::Exit, "cannot write", 1},
    };
    for (const Case& c : cases) Check(c);
}

// A failed read leaves no made-up word on standard output.
TEST_F(CliCases, FwinfoPrintsOnlyTheWordsItRead) {
    // With fail-transfer=3 the romVersion word is still read but fwInfo1 fails, so standard output
    // holds only the first word.
    ProgramRun run = RunProgram("nalor-cli", "fwinfo --sim rom-a,fail-transfer=3", *station_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "romVersion=0x161E0D3C\n");
    EXPECT_NE(run.err.find("reading fwInfo1 (mode 1) failed"), std::string::npos) << run.err;

    // With that opcode failing, even romVersion is not read, so standard output stays empty.
    run = RunProgram("nalor-cli", "fwinfo --sim rom-a,fail-opcode=0xEB", *station_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("reading romVersion (mode 0) failed in the plain framing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no word was read"), std::string::npos) << run.err;
}

TEST_F(CliCases, LlfPrintsTheLoadersWarningsAndStrictRefusesToStart) {
    // --strict turns the loader's warning about the misspelt key into a refusal with status 2, and
    // no RESULT line is printed.
    ProgramRun run = RunProgram("nalor-cli", "llf --sim rom-a --config ConfigFile/Typo.cfg --strict", *station_);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("llf: warning: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("INC_SERAIL"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("RESULT"), std::string::npos) << run.out;

    // Without --strict the same warning is printed and the run goes on and passes.
    run = RunProgram("nalor-cli", "llf --sim rom-a --config ConfigFile/Typo.cfg", *station_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("llf: warning: "), std::string::npos) << run.err;

    // The sample station itself loads without a warning.
    run = RunProgram("nalor-cli", std::string("llf --sim rom-a --strict ") + kNormal, *station_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
}

// A --log file that exists is checked without being emptied; one that did not is not left behind
// by the check when the run is refused later.
TEST_F(CliCases, LlfLogCheckLeavesFilesAlone) {
    testing::WriteBytes(*station_ / "kept.log", "earlier");
    // --sim nonsense is a usage error, so the run is refused after --log was checked, and kept.log
    // must still hold its earlier text.
    ProgramRun run = RunProgram("nalor-cli", "llf --sim nonsense --config c.cfg --log kept.log", *station_);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(testing::ReadBytes(*station_ / "kept.log"), "earlier");
    // A log file that did not exist before must not be created by the check.
    run = RunProgram("nalor-cli", "llf --sim nonsense --config c.cfg --log fresh.log", *station_);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(fs::exists(*station_ / "fresh.log"));
}

}  // namespace
}  // namespace nalor
