// nalor-cli fwinfo: the controller's three firmware information words.
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliDrive.h"
#include "transport/Identification.h"

namespace nalor::cli {
namespace {

void PrintHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: nalor-cli fwinfo (--sim PROFILE | --device PATH) [--trace]\n"
                 "Opens the drive and reads its ROM version word and the two further firmware\n"
                 "words, first in the plain framing and, when the drive does not answer as ROM A,\n"
                 "again in the ROM-5 framing. Prints\n"
                 "  romVersion=0x%%08X fwInfo1=0x%%08X fwInfo2=0x%%08X\n\n"
                 "%s"
                 "  --help            this text\n\n"
                 "Exit status: 0 read, 1 the drive cannot be opened or a read failed,\n"
                 "2 bad arguments.\n",
                 DriveOptionsHelp());
}

int RunFwinfo(const std::vector<std::string>& args) {
    DriveOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintHelp(stdout);
            return kExitOk;
        }
        std::string error;
        const OptionTaken taken = TakeDriveOption(args, i, options, error);
        if (taken == OptionTaken::Yes) continue;
        if (taken == OptionTaken::No) error = "unexpected argument '" + args[i] + "'";
        std::fprintf(stderr, "fwinfo: %s\n\n", error.c_str());
        PrintHelp(stderr);
        return kExitUsage;
    }

    CliDrive drive;
    std::string error;
    if (!drive.setUp(options, error)) {
        std::fprintf(stderr, "fwinfo: %s\n", error.c_str());
        return kExitUsage;
    }
    if (!drive.open()) {
        std::fprintf(stderr, "fwinfo: cannot open the drive '%s'\n", drive.slot().devicePath);
        return kExitFail;
    }
    PortSlot& slot = drive.slot();
    slot.romVersion = 0;
    int complete = ReadControllerInfo(drive.transport(), slot);
    if (slot.romVersion != kRomA) {
        slot.romVersion = kRomFramingForced;
        complete = ReadControllerInfo(drive.transport(), slot);
    }
    std::printf("romVersion=0x%08X fwInfo1=0x%08X fwInfo2=0x%08X\n", slot.romVersion, slot.fwInfo1, slot.fwInfo2);
    if (!complete) {
        std::fprintf(stderr, "fwinfo: a firmware information read failed\n");
        return kExitFail;
    }
    return kExitOk;
}

const RegisterCommand reg{"fwinfo", "read the controller's ROM version and firmware words", &RunFwinfo};

}  // namespace
}  // namespace nalor::cli
