#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CliCommand.h"

namespace nalor::cli {

std::vector<CommandInfo>& Commands() {
    static std::vector<CommandInfo> commands;
    return commands;
}

}  // namespace nalor::cli

namespace {

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: nalor-cli <command> [options]\n"
                 "The QZ7150 production station without a window.\n\nCommands:\n");
    auto commands = nalor::cli::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : commands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\nRun 'nalor-cli <command> --help' for the options of a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nalor::cli;
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return kExitOk;
    }
    for (const auto& c : Commands()) {
        if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "nalor-cli: unknown command '%s'\n\n", name.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}
