// nalor-cli config: shows a production configuration file, saves it in the station's format or
// checks it as the settings dialog would before a save, and says what the station would
// silently tolerate in it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "CliCommand.h"
#include "config/ConfigEditor.h"
#include "config/ConfigFile.h"
#include "config/LoadWarnings.h"
#include "config/StationSettings.h"
#include "platform/PathJoin.h"
#include "platform/Trace.h"

namespace nalor::cli {
namespace {

// The command name used in usage errors, the version line and the registration.
constexpr const char* kCommand = "config";

// The %% in the text are printf escapes that print a single percent sign.
void PrintConfigUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: nalor-cli config show [--station DIR] [--strict] FILE\n"
                 "       nalor-cli config save [--station DIR] [--strict] IN OUT\n"
                 "       nalor-cli config check [--station DIR] [--strict] FILE\n"
                 "       nalor-cli config --help | --version\n"
                 "\n"
                 "show  loads the configuration file FILE and prints every key of the record,\n"
                 "      one KEY=value per line (numbers as 0x hexadecimal, defaults filled in).\n"
                 "save  loads IN and writes it to OUT as the station writes configuration files\n"
                 "      (all keys, CR LF line ends).\n"
                 "check opens FILE as the settings dialog does (erase type, ODBT method and\n"
                 "      serial base outside their choices become their defaults; with self-test\n"
                 "      mode off a zero loop, defect limit and ECC threshold become 1, 3.0 %% and\n"
                 "      20) and runs the checks of \"Save and Exit\" in their order: base serial\n"
                 "      with digits at its tail, loop number above 0, defect limit from 0.1 to\n"
                 "      under 10 %%, ECC threshold from 2 to 70, a sorting flash file with the\n"
                 "      sorting board, at most 512 test patterns. It writes nothing and prints\n"
                 "      every refusal as \"refused: CAPTION: MESSAGE\" (line breaks of the message\n"
                 "      as \\n), or one \"ok: ...\" line when the dialog would save the file.\n"
                 "\n"
                 "All first print to standard error, one \"warning: ...\" line each, what the\n"
                 "station would tolerate without a word: unknown sections and keys (with the\n"
                 "nearest known key), values that are not numbers or have text after the number,\n"
                 "numbers and texts cut to fit their field, repeated keys, and the LLF code file,\n"
                 "flash and DRAM parameter files (and what they hold) and pattern file that the\n"
                 "configuration names but that are missing.\n"
                 "\n"
                 "Options:\n"
                 "  --station DIR  the station folder: relative paths in the file are taken from\n"
                 "                 it, and its AP_Setting.ini gives the ASIC setting (default: the\n"
                 "                 current folder)\n"
                 "  --strict       any warning is an error: exit 2 (save then writes nothing)\n"
                 "  --help, -h     this text\n"
                 "  --version      the program's version\n"
                 "\n"
                 "A file that is not a configuration file (missing, a folder, empty, binary, or\n"
                 "without any of the sections [LLF_CONF], [ATA], [ERASE_TYPE], [SELF_TEST],\n"
                 "[EXTRA_CONF]) is refused.\n"
                 "\n"
                 "Exit status: 0 done, 1 OUT could not be written or check refused the file,\n"
                 "2 usage error, a file that is not a configuration file, or warnings with\n"
                 "--strict.\n");
}

// files holds the positional arguments after the subcommand: FILE for show and check, IN and OUT
// for save.
struct ConfigOptions {
    std::string subcommand;
    std::vector<std::string> files;
    std::string stationFolder = ".";
    bool strict = false;
    bool help = false;
    bool version = false;
};

// An empty error means the arguments are good.
std::string ParseConfigOptions(const std::vector<std::string>& args, ConfigOptions& o) {
    // Only --station is refused when repeated; --help, --version and --strict may appear any
    // number of times.
    bool stationGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--station") {
            if (stationGiven) return "--station given twice";
            if (i + 1 >= args.size() || args[i + 1].empty()) return "--station needs a folder";
            o.stationFolder = args[++i];
            stationGiven = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else if (o.subcommand.empty()) {
            if (a != "show" && a != "save" && a != "check") return "unknown subcommand '" + a + "'";
            o.subcommand = a;
        } else {
            o.files.push_back(a);
        }
    }
    // Help and version skip the count and folder checks, but an unknown option or subcommand has
    // already failed in the loop above.
    if (o.help || o.version) return {};
    if (o.subcommand.empty()) return "missing subcommand: show, save or check";
    // Example: save with IN only gives "save needs IN and OUT", and check with two files names the
    // second as unexpected.
    const size_t wanted = o.subcommand == "save" ? 2 : 1;
    if (o.files.size() < wanted)
        return o.subcommand == "save" ? "save needs IN and OUT" : o.subcommand + " needs a FILE";
    if (o.files.size() > wanted) return "unexpected argument '" + o.files[wanted] + "'";
    std::error_code ec;
    // Checked last, so a bad station folder is reported only when the rest of the arguments are
    // well formed.
    if (!std::filesystem::is_directory(o.stationFolder, ec))
        return "--station '" + o.stationFolder + "' is not a folder";
    return {};
}

// Refuses a file that is not a configuration file, prints the warnings, and loads the record.
// False (with the exit status in status) when the command must stop here.
bool Load(const ConfigOptions& o, const std::string& path, ProductionConfig& config, int& status) {
    // The not-a-configuration-file check comes first, so such a file gets no warnings, only this
    // line and exit 2.
    if (const std::string why = NotAConfigFileReason(path); !why.empty()) {
        std::fprintf(stderr, "nalor-cli config: '%s' %s: not a configuration file\n", path.c_str(), why.c_str());
        status = kExitUsage;
        return false;
    }
    const StationSettings settings = ReadStationSettings(JoinPath(o.stationFolder, kSettingsFileName));
    // The warnings are computed and printed before loading, so they still appear when the load
    // below fails.
    const std::vector<std::string> warnings = ConfigFileWarnings(settings, path, o.stationFolder);
    for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
    // The record as the file holds it: the ASIC setting's DRAM file is the station's business.
    NullTrace trace;
    // Loaded through a NullTrace, so the load writes no trace lines of its own.
    if (!LoadConfig(trace, path, config)) {
        std::fprintf(stderr, "nalor-cli config: cannot load '%s'\n", path.c_str());
        status = kExitUsage;
        return false;
    }
    if (o.strict && !warnings.empty()) {
        std::fprintf(stderr, "nalor-cli config: %zu warning%s in '%s' (--strict)\n", warnings.size(),
                     warnings.size() == 1 ? "" : "s", path.c_str());
        status = kExitUsage;
        // With --strict and warnings, show returns true with status 2, prints its keys and exits
        // 2. Save and check stop here, so save writes nothing and check runs no checks.
        return o.subcommand == "show";  // show still prints what the station would load
    }
    status = kExitOk;
    return true;
}

// Escapes only newline and carriage return, so each refusal message fits its one output line.
// Other characters pass through unchanged.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

// The settings dialog opened on the file and "Save and Exit" pressed, without the write.
int Check(const ConfigOptions& o, const std::string& path, const ProductionConfig& config, int status) {
    // The station settings are read again here. A nonzero uiMode turns on production info mode,
    // and the ASIC comes from the same file.
    const StationSettings settings = ReadStationSettings(JoinPath(o.stationFolder, kSettingsFileName));
    EditorContext context;
    context.workingFolder = o.stationFolder;
    context.selectedConfigPath = path;
    context.productionInfoMode = settings.uiMode != 0;
    context.asic = settings.asic;
    const ConfigEditor editor(config, context);
    const std::vector<Refusal> refused = editor.refusals();
    // Every refusal is printed before the exit code is chosen, so one run lists all of them in the
    // editor's order.
    for (const Refusal& r : refused) std::printf("refused: %s: %s\n", r.caption.c_str(), OneLine(r.text).c_str());
    // Any refusal gives exit 1; otherwise the status Load set is returned.
    if (!refused.empty()) return kExitFail;
    std::printf("ok: the settings dialog would save '%s'\n", path.c_str());
    return status;
}

int RunConfig(const std::vector<std::string>& args) {
    ConfigOptions o;
    if (const std::string error = ParseConfigOptions(args, o); !error.empty()) return UsageError(kCommand, error);
    if (o.help) {
        PrintConfigUsage(stdout);
        return kExitOk;
    }
    if (o.version) return PrintVersion(kCommand);

    ProductionConfig config;
    int status = kExitOk;
    // Load fails for a file that is not a configuration file, a failed load, or --strict warnings
    // outside show; status then holds the exit code.
    if (!Load(o, o.files[0], config, status)) return status;
    if (o.subcommand == "show") {
        // Prints one KEY=value line per entry that ConfigEntries gives, and returns Load's status,
        // which is 2 after warnings with --strict.
        for (const ConfigEntry& entry : ConfigEntries(config))
            std::printf("%s=%s\n", entry.key.c_str(), entry.value.c_str());
        return status;
    }
    if (o.subcommand == "check") return Check(o, o.files[0], config, status);
    // Only save reaches this point. The count check in ParseConfigOptions guarantees that files[1]
    // exists as OUT.
    NullTrace trace;
    if (!SaveConfig(trace, o.files[1], config)) {
        std::fprintf(stderr, "nalor-cli config: cannot write '%s'\n", o.files[1].c_str());
        return kExitFail;
    }
    return kExitOk;
}

// Constructing reg at static initialization adds config to Commands(), so no central list needs
// editing.
RegisterCommand reg{kCommand, "show, save or check a configuration file", &RunConfig};

}  // namespace
}  // namespace nalor::cli
