// nalor-cli config, run as the built program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "config/ConfigTestTemp.h"
#include "support/CliRunner.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshSampleStation;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::RunCli;
using testing::WriteBytes;

const fs::path kSamples = fs::path(NALOR_SOURCE_DIR) / "examples" / "ConfigFile";

struct Outcome {
    int status = -1;
    std::string err;  // standard error only
};

// Runs nalor-cli with args (split as a shell would) in folder, keeping its standard error.
Outcome RunForErrors(const std::string& args, const fs::path& folder) {
    // Builds a shell command that first changes into folder, so relative paths in args resolve
    // there. The redirection `2>&1 >/dev/null` is applied left to right: stderr is pointed at the
    // pipe first, then stdout is sent to /dev/null, so only standard error is read back. args is
    // appended unquoted, so callers quote paths that may contain spaces.
    const std::string command =
        "cd '" + folder.string() + "' && '" + testing::CliPath().string() + "' " + args + " 2>&1 >/dev/null";
    Outcome o;
    std::FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, status stays -1 and err stays empty, so every case expecting 0, 1 or 2 fails
    // visibly instead of passing by accident.
    if (pipe == nullptr) return o;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.err.append(buffer, n);
    const int raw = pclose(pipe);
    // A child killed by a signal reports -1, which never equals an expected exit code.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

class ConfigCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test here runs the built binary, so they are skipped rather than failed when it is
        // absent.
        if (!fs::exists(testing::CliPath())) GTEST_SKIP() << "nalor-cli is not built";
    }
};

TEST_F(ConfigCommand, ShowPrintsEveryKeyAndSaveWritesTheStationFormat) {
    auto show = RunCli("config show '" + (kSamples / "QZ7150_SelfTest.cfg").string() + "'");
    EXPECT_EQ(show.status, 0);
    // rfind with position 0 is a prefix test, so show must print LLF_PATH and LLF_FILENAME as its
    // first two lines, in that order.
    EXPECT_EQ(show.out.rfind("LLF_PATH=LLF\nLLF_FILENAME=QZ7150_LLF_A.bin\n", 0), 0u);
    // Each pattern is wrapped in newlines so it matches a whole line, not the tail of a longer key
    // or value; the values appear as hex, e.g. 0x1E.
    EXPECT_NE(show.out.find("\nLLF_LOAD_ADDR=0x28800\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nDEFECT_LIMIT=0x1E\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nTEST_PATTERN3=0x4\nPAT_FILE1=\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nUSE_FPGA=0x0\n"), std::string::npos);

    auto dir = FreshTestFolder();
    const auto out = dir / "copy.cfg";
    // A save of an unchanged sample must give a byte-identical file, comments and layout included.
    EXPECT_EQ(RunCli("config save '" + (kSamples / "QZ7150_Normal.cfg").string() + "' '" + out.string() + "'").status, 0);
    EXPECT_EQ(ReadBytes(out), ReadBytes(kSamples / "QZ7150_Normal.cfg"));
    // Writing into the folder "no", which does not exist, exits 1, while bad arguments and
    // unreadable input exit 2.
    EXPECT_EQ(RunCli("config save '" + (kSamples / "QZ7150_Normal.cfg").string() + "' '" +
                     (dir / "no" / "x.cfg").string() + "'").status, 1);
}

TEST_F(ConfigCommand, BadArgumentsAndFilesGetOneLineAndExit2) {
    // The station folder is the working directory of every case, so names such as ConfigFile and
    // AP_Setting.ini resolve inside it.
    const fs::path station = FreshSampleStation();
    WriteBytes(station / "empty.cfg", "");
    // The literal is split so the hex escape cannot absorb the letters after it, and the explicit
    // length of 13 keeps the embedded zero bytes. It also contains a section name, so getting
    // "binary file" shows that this check is made before the section search.
    WriteBytes(station / "blob.cfg", std::string("\x7F" "ELF\0\0\0\x01[ATA]", 13));
    struct Case {
        const char* args;
        int status;
        // Compared in full, so each error must be exactly one line with a trailing newline and
        // nothing else.
        const char* err;  // the whole of standard error
    } cases[] = {
        {"config shwo x", 2, "nalor-cli config: unknown subcommand 'shwo' (see 'nalor-cli config --help')\n"},
        {"config", 2, "nalor-cli config: missing subcommand: show, save or check (see 'nalor-cli config --help')\n"},
        {"config check", 2, "nalor-cli config: check needs a FILE (see 'nalor-cli config --help')\n"},
        {"config check a b", 2, "nalor-cli config: unexpected argument 'b' (see 'nalor-cli config --help')\n"},
        {"config check missing.cfg", 2, "nalor-cli config: 'missing.cfg' does not exist: not a configuration file\n"},
        {"config show", 2, "nalor-cli config: show needs a FILE (see 'nalor-cli config --help')\n"},
        {"config show a b", 2, "nalor-cli config: unexpected argument 'b' (see 'nalor-cli config --help')\n"},
        {"config save a", 2, "nalor-cli config: save needs IN and OUT (see 'nalor-cli config --help')\n"},
        {"config show --strcit x", 2, "nalor-cli config: unknown option '--strcit' (see 'nalor-cli config --help')\n"},
        {"config show x --station", 2, "nalor-cli config: --station needs a folder (see 'nalor-cli config --help')\n"},
        {"config show x --station nowhere", 2,
         "nalor-cli config: --station 'nowhere' is not a folder (see 'nalor-cli config --help')\n"},
        {"config show missing.cfg", 2, "nalor-cli config: 'missing.cfg' does not exist: not a configuration file\n"},
        {"config show ConfigFile", 2, "nalor-cli config: 'ConfigFile' is a folder, not a file: not a configuration file\n"},
        {"config show empty.cfg", 2, "nalor-cli config: 'empty.cfg' is empty: not a configuration file\n"},
        {"config show blob.cfg", 2, "nalor-cli config: 'blob.cfg' is a binary file: not a configuration file\n"},
        {"config show AP_Setting.ini", 2,
         "nalor-cli config: 'AP_Setting.ini' has none of the sections [LLF_CONF], [ATA], [ERASE_TYPE], [SELF_TEST], "
         "[EXTRA_CONF]: not a configuration file\n"},
        {"config save AP_Setting.ini out.cfg", 2,
         "nalor-cli config: 'AP_Setting.ini' has none of the sections [LLF_CONF], [ATA], [ERASE_TYPE], [SELF_TEST], "
         "[EXTRA_CONF]: not a configuration file\n"},
        {"config show --strict ConfigFile/QZ7150_Normal.cfg", 0, ""},
        {"config --help", 0, ""},
    };
    // Standard output is discarded, so the --help case only checks exit 0 and a silent standard
    // error.
    for (const Case& c : cases) {
        const Outcome o = RunForErrors(c.args, station);
        EXPECT_EQ(o.status, c.status) << c.args;
        EXPECT_EQ(o.err, c.err) << c.args;
    }
    // The refused save of AP_Setting.ini must not leave a partial out.cfg behind.
    EXPECT_FALSE(fs::exists(station / "out.cfg"));
    const auto version = RunCli("config --version");
    EXPECT_EQ(version.status, 0);
    // Only the prefix is checked, so any version string after it passes.
    EXPECT_EQ(version.out.rfind("nalor-cli config ", 0), 0u) << version.out;
}

TEST_F(ConfigCommand, WarningsGoToStandardErrorAndStrictRefuses) {
    const fs::path station = FreshSampleStation();
    const fs::path cfg = station / "ConfigFile" / "QZ7150_Normal.cfg";
    std::string text = ReadBytes(cfg);
    // A misspelled key (two letters swapped) is expected to draw a "did you mean" hint naming the
    // real key.
    text = std::regex_replace(text, std::regex("INC_SERIAL=0x1"), "INC_SERAIL=0x1");
    text = std::regex_replace(text, std::regex("DEFECT_LIMIT=0x1E"), "DEFECT_LIMIT=thirty");
    WriteBytes(cfg, text);
    // The file names and the numbers 20 and 29 are the sample file's own line numbers for the two
    // edited keys.
    const std::string expected =
        "warning: QZ7150_Normal.cfg:20: unknown key INC_SERAIL in [ATA] (did you mean INC_SERIAL?); ignored\n"
        "warning: QZ7150_Normal.cfg:29: DEFECT_LIMIT 'thirty' is not a number; read as 0\n";

    Outcome lenient = RunForErrors("config show ConfigFile/QZ7150_Normal.cfg", station);
    // Without --strict, warnings do not change the exit status.
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.err, expected);
    // The values shown are the ones the station loads.
    const auto show = RunCli("config show ConfigFile/QZ7150_Normal.cfg", station.string());
    // The misspelled key is ignored, so INC_SERIAL shows as 0x0 rather than the 0x1 the file
    // meant; the unparsable limit shows as 0x0.
    EXPECT_NE(show.out.find("\nINC_SERIAL=0x0\n"), std::string::npos);
    EXPECT_NE(show.out.find("\nDEFECT_LIMIT=0x0\n"), std::string::npos);

    Outcome strict = RunForErrors("config show --strict ConfigFile/QZ7150_Normal.cfg", station);
    EXPECT_EQ(strict.status, 2);
    // --strict prints the same warnings, then one summary line with their count, and exits 2.
    EXPECT_EQ(strict.err, expected + "nalor-cli config: 2 warnings in 'ConfigFile/QZ7150_Normal.cfg' (--strict)\n");
    EXPECT_EQ(RunForErrors("config save --strict ConfigFile/QZ7150_Normal.cfg out.cfg", station).status, 2);
    // A strict save that is refused writes nothing.
    EXPECT_FALSE(fs::exists(station / "out.cfg"));

    // Relative paths in the file are taken from the station folder.
    const fs::path elsewhere = station.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Restores the pristine sample, so the only remaining problem comes from the working
    // directory.
    WriteBytes(cfg, ReadBytes(kSamples / "QZ7150_Normal.cfg"));
    const std::string args = "config show --strict '" + cfg.string() + "'";
    // With --station, the relative LLF path resolves inside the station folder and --strict finds
    // nothing to object to, even though the command runs from elsewhere.
    EXPECT_EQ(RunForErrors(args + " --station '" + station.string() + "'", elsewhere).status, 0);
    const Outcome away = RunForErrors(args, elsewhere);
    EXPECT_EQ(away.status, 2);
    // Without --station, the relative path resolves against elsewhere; the missing LLF file counts
    // as a warning, and --strict turns it into exit 2.
    EXPECT_NE(away.err.find("LLF code file 'LLF/QZ7150_LLF_A.bin' does not exist"), std::string::npos) << away.err;
}

TEST_F(ConfigCommand, CheckPrintsEveryRefusalOfTheSettingsDialogInOrder) {
    const fs::path station = FreshSampleStation();
    const fs::path cfg = station / "ConfigFile" / "QZ7150_Normal.cfg";
    const std::string sample = ReadBytes(cfg);
    // Rewrites the sample in place and runs check from the station folder, so each case sees only
    // its own edit.
    auto check = [&](const std::string& text) {
        WriteBytes(cfg, text);
        return RunCli("config check ConfigFile/QZ7150_Normal.cfg", station.string());
    };
    auto ok = check(sample);
    EXPECT_EQ(ok.status, 0);
    // The unedited sample must pass, which keeps the refusals below tied to their edits.
    EXPECT_EQ(ok.out, "ok: the settings dialog would save 'ConfigFile/QZ7150_Normal.cfg'\n");

    struct Case {
        const char* from;
        const char* to;
        const char* out;  // the whole of standard output
    } cases[] = {
        // Self-test mode off: a zero loop opens as 1, so nothing is refused.
        {"LOOP=0x1", "LOOP=0x0", "ok: the settings dialog would save 'ConfigFile/QZ7150_Normal.cfg'\n"},
        {"ERASE_TYPE=0x0", "ERASE_TYPE=0x7", "ok: the settings dialog would save 'ConfigFile/QZ7150_Normal.cfg'\n"},
        {"ECC_THRESHOLD=0x14", "ECC_THRESHOLD=83",
         "refused: Self Test options: Illegal input\\n Self Test ECC threshold bit = 83\n"},
        {"DEFECT_LIMIT=0x1E", "DEFECT_LIMIT=100",
         "refused: Self Test options: Illegal input\\n Self Test defect limit = 10.0\n"},
        {"SERIAL=NS2612000001", "SERIAL=ABC",
         "refused: ATA relative strings options: Serial Number = ABC\\n No digits at the tail.\n"},
    };
    for (const Case& c : cases) {
        const auto r = check(std::regex_replace(sample, std::regex(c.from), c.to));
        // The expected exit code comes from the expected output: a line starting "ok:" means 0, a
        // refusal means 1.
        EXPECT_EQ(r.status, std::string(c.out).rfind("ok:", 0) == 0 ? 0 : 1) << c.to;
        // The literal backslash-n pairs in the expected text show that the dialog's messages are
        // printed with line breaks as two characters, keeping each refusal on one output line.
        EXPECT_EQ(r.out, c.out) << c.to;
    }

    // Self test on with the sorting board but no sorting file, loop 0 and a bad serial: all
    // three, in the dialog's order; the file is left as it was.
    std::string text = std::regex_replace(sample, std::regex("TEST_MODE=0x0"), "TEST_MODE=0x3");
    text = std::regex_replace(text, std::regex("LOOP=0x1"), "LOOP=0x0");
    text = std::regex_replace(text, std::regex("SERIAL=NS2612000001"), "SERIAL=NS-");
    const auto all = check(text);
    EXPECT_EQ(all.status, 1);
    // All three refusals are listed, not just the first, in order: serial, then loop, then sorting
    // board.
    EXPECT_EQ(all.out,
              "refused: ATA relative strings options: Serial Number = NS-\\n No digits at the tail.\n"
              "refused: Self Test options: Illegal input\\n Self Test loop number = 0\n"
              "refused: Self Test using Sorting board: Self Test using sorting board, \\nbut forget to select "
              "Sorting Flash ini. \\n\\nPlease input Sorting Flash Ini.\n");
    // check only reports; the file on disk is still the edited text.
    EXPECT_EQ(ReadBytes(cfg), text);
}

}  // namespace
}  // namespace nalor
