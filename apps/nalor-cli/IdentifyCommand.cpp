// nalor-cli identify: recognises the controller behind the bridge and, with a configuration,
// checks that its LLF code file suits the controller.
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliDrive.h"
#include "common/CommandLine.h"
#include "config/ConfigFile.h"
#include "config/LoadWarnings.h"
#include "transport/Identification.h"

namespace nalor::cli {
namespace {

// The doubled percent signs make printf print the placeholders literally, so the help shows the
// output formats "rom=0x%08X" and the rest. The one real %s takes the shared drive-option help
// text from DriveOptionsHelp.
void PrintHelp() {
    std::printf("Usage: nalor-cli identify (--sim PROFILE | --device PATH) [--config FILE] [--trace]\n"
                "Identifies the controller ROM through the drive's bridge (up to three attempts,\n"
                "resetting the drive through the bridge in between) and prints\n"
                "  rom=0x%%08X\n"
                "With a configuration, also checks its LLF code file against the ROM and prints\n"
                "  codeFileType=%%u ramCodeVersion=0x%%08X match=%%d\n"
                "A relative LLF_PATH is taken from the current directory (the station folder).\n\n"
                "%s"
                "  --config FILE     a production configuration (.cfg)\n"
                "  --help            this text\n"
                "  --version         the program's version\n\n"
                "Exit status: 0 recognised (and, with a configuration, the code file matches),\n"
                "1 not recognised, no match, or the drive cannot be opened, 2 bad arguments or a\n"
                "configuration that cannot be loaded.\n",
                DriveOptionsHelp());
}

// Returns kExitOk (0), kExitFail (1) or the value of UsageError. The work runs in a fixed order:
// parse the arguments, set up the drive, check and load the configuration, open the drive,
// identify, then compare the code file. Each step's failure returns before the next step can touch
// the drive.
int RunIdentify(const std::vector<std::string>& args) {
    // The info request is handled before any argument is parsed. So --help or --version answers
    // even when the other arguments would be rejected.
    switch (apps::FindInfoRequest(args)) {
        case apps::InfoRequest::Help: PrintHelp(); return kExitOk;
        case apps::InfoRequest::Version: return PrintVersion("identify");
        case apps::InfoRequest::None: break;
    }
    DriveOptions options;
    std::string configPath;
    std::string error;
    // Only --config is handled here. Every other argument goes to TakeDriveOption, which can
    // consume a following value by advancing i.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config") {
            // Empty values are refused below, so a non-empty path means --config has already been
            // taken once.
            if (!configPath.empty()) return UsageError("identify", "--config given twice");
            if (i + 1 >= args.size() || args[i + 1].empty()) return UsageError("identify", "--config needs a file");
            configPath = args[++i];
            continue;
        }
        const OptionTaken taken = TakeDriveOption(args, i, options, error);
        if (taken == OptionTaken::Yes) continue;
        // No means the argument is not a drive option. Any other result other than Yes already
        // carries TakeDriveOption's own message in error.
        if (taken == OptionTaken::No) error = "unexpected argument '" + args[i] + "'";
        return UsageError("identify", error);
    }

    CliDrive drive;
    // Drive options are checked before the configuration. A bad drive argument is therefore
    // reported even when --config is also wrong.
    if (!drive.setUp(options, error)) return UsageError("identify", error);
    if (!configPath.empty()) {
        if (std::string reason = NotAConfigFileReason(configPath); !reason.empty())
            return UsageError("identify", "--config: '" + configPath + "' " + reason);
    }
    ProductionConfig config;
    // Only a return of exactly 1 counts as loaded. Any other value exits with status 2, before the
    // drive is opened.
    if (!configPath.empty() && LoadConfig(drive.trace(), configPath, config) != 1)
        return UsageError("identify", "--config: cannot load the configuration '" + configPath + "'");
    // Failing to open the drive is a run failure (status 1), not a usage error.
    if (!drive.open()) {
        std::fprintf(stderr, "identify: cannot open the drive '%s'\n", drive.slot().devicePath);
        return kExitFail;
    }

    PortSlot& slot = drive.slot();
    const bool recognised = IdentifyThroughBridge(drive.transport(), slot, false);
    // The ROM line is printed before the verdict, so it appears even when the controller is not
    // recognised.
    std::printf("rom=0x%08X\n", slot.romVersion);
    if (!recognised) {
        std::fprintf(stderr, "identify: controller not recognised (error %d)\n", slot.errorCode);
        return kExitFail;
    }
    // Without a configuration, recognising the controller is the whole test.
    if (configPath.empty()) return kExitOk;

    const int match = CheckRomRamMatch(slot.romVersion, config);
    const uint32_t ramCodeVersion = ReadRamCodeVersion(slot.romVersion, config);
    // The code file's type and version are printed before the verdict, so a mismatch still shows
    // what was compared.
    std::printf("codeFileType=%u ramCodeVersion=0x%08X match=%d\n", unsigned(config.codeFileType), ramCodeVersion,
                match);
    if (match != 1) {
        std::fprintf(stderr, "identify: the code file '%s' does not suit this ROM\n", CodeFilePath(config).c_str());
        return kExitFail;
    }
    return kExitOk;
}

// A namespace-scope object, so the command is registered during static initialisation. The
// anonymous namespace keeps each file's reg separate.
const RegisterCommand reg{"identify", "identify the controller ROM and check the LLF code file", &RunIdentify};

}  // namespace
}  // namespace nalor::cli
