// nalor-cli identify: recognises the controller behind the bridge and, with a configuration,
// checks that its LLF code file suits the controller.
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliDrive.h"
#include "config/ConfigFile.h"
#include "transport/Identification.h"

namespace nalor::cli {
namespace {

void PrintHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: nalor-cli identify (--sim PROFILE | --device PATH) [--config FILE] [--trace]\n"
                 "Identifies the controller ROM through the drive's bridge (up to three attempts,\n"
                 "resetting the drive through the bridge in between) and prints\n"
                 "  rom=0x%%08X\n"
                 "With a configuration, also checks its LLF code file against the ROM and prints\n"
                 "  codeFileType=%%u ramCodeVersion=0x%%08X match=%%d\n"
                 "A relative LLF_PATH is taken from the current directory (the station folder).\n\n"
                 "%s"
                 "  --config FILE     a production configuration (.cfg)\n"
                 "  --help            this text\n\n"
                 "Exit status: 0 recognised (and, with a configuration, the code file matches),\n"
                 "1 not recognised, no match, or the drive cannot be opened, 2 bad arguments or a\n"
                 "configuration that cannot be loaded.\n",
                 DriveOptionsHelp());
}

int RunIdentify(const std::vector<std::string>& args) {
    DriveOptions options;
    std::string configPath;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintHelp(stdout);
            return kExitOk;
        }
        std::string error;
        if (args[i] == "--config") {
            if (i + 1 < args.size() && configPath.empty() && !args[i + 1].empty()) {
                configPath = args[++i];
                continue;
            }
            error = "--config needs one non-empty value";
        } else {
            const OptionTaken taken = TakeDriveOption(args, i, options, error);
            if (taken == OptionTaken::Yes) continue;
            if (taken == OptionTaken::No) error = "unexpected argument '" + args[i] + "'";
        }
        std::fprintf(stderr, "identify: %s\n\n", error.c_str());
        PrintHelp(stderr);
        return kExitUsage;
    }

    CliDrive drive;
    std::string error;
    if (!drive.setUp(options, error)) {
        std::fprintf(stderr, "identify: %s\n", error.c_str());
        return kExitUsage;
    }
    ProductionConfig config;
    if (!configPath.empty() && LoadConfig(drive.trace(), configPath, config) != 1) {
        std::fprintf(stderr, "identify: cannot load the configuration '%s'\n", configPath.c_str());
        return kExitUsage;
    }
    if (!drive.open()) {
        std::fprintf(stderr, "identify: cannot open the drive '%s'\n", drive.slot().devicePath);
        return kExitFail;
    }

    PortSlot& slot = drive.slot();
    const bool recognised = IdentifyThroughBridge(drive.transport(), slot, false);
    std::printf("rom=0x%08X\n", slot.romVersion);
    if (!recognised) {
        std::fprintf(stderr, "identify: controller not recognised (error %d)\n", slot.errorCode);
        return kExitFail;
    }
    if (configPath.empty()) return kExitOk;

    const int match = CheckRomRamMatch(slot.romVersion, config);
    const uint32_t ramCodeVersion = ReadRamCodeVersion(slot.romVersion, config);
    std::printf("codeFileType=%u ramCodeVersion=0x%08X match=%d\n", unsigned(config.codeFileType), ramCodeVersion,
                match);
    if (match != 1) {
        std::fprintf(stderr, "identify: the code file '%s' does not suit this ROM\n", CodeFilePath(config).c_str());
        return kExitFail;
    }
    return kExitOk;
}

const RegisterCommand reg{"identify", "identify the controller ROM and check the LLF code file", &RunIdentify};

}  // namespace
}  // namespace nalor::cli
