// nalor-cli config: shows a production configuration file or saves it in the station's format.
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "config/ConfigFile.h"
#include "platform/Trace.h"

namespace nalor::cli {
namespace {

void PrintConfigUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: nalor-cli config show FILE\n"
                 "       nalor-cli config save IN OUT\n"
                 "\n"
                 "show  loads the configuration file FILE and prints every key of the record,\n"
                 "      one KEY=value per line (numbers as 0x hexadecimal, defaults filled in).\n"
                 "save  loads IN and writes it to OUT as the station writes configuration files\n"
                 "      (all keys, CR LF line ends).\n"
                 "Exit status: 0 done, 1 OUT could not be written, 2 usage error or IN/FILE\n"
                 "missing or unreadable.\n");
}

bool Load(const std::string& path, ProductionConfig& config) {
    NullTrace trace;
    if (LoadConfig(trace, path, config)) return true;
    std::fprintf(stderr, "nalor-cli config: cannot load '%s': no such file or not readable\n",
                 path.c_str());
    return false;
}

int RunConfig(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            PrintConfigUsage(stdout);
            return kExitOk;
        }
    }
    if (args.size() == 2 && args[0] == "show") {
        ProductionConfig config;
        if (!Load(args[1], config)) return kExitUsage;
        for (const ConfigEntry& entry : ConfigEntries(config))
            std::printf("%s=%s\n", entry.key.c_str(), entry.value.c_str());
        return kExitOk;
    }
    if (args.size() == 3 && args[0] == "save") {
        ProductionConfig config;
        if (!Load(args[1], config)) return kExitUsage;
        NullTrace trace;
        if (!SaveConfig(trace, args[2], config)) {
            std::fprintf(stderr, "nalor-cli config: cannot write '%s'\n", args[2].c_str());
            return kExitFail;
        }
        return kExitOk;
    }
    PrintConfigUsage(stderr);
    return kExitUsage;
}

RegisterCommand reg{"config", "show a configuration file or save it in the station's format",
                    &RunConfig};

}  // namespace
}  // namespace nalor::cli
