/*
 * Runs the nalor-cli commands. Each command registers a CommandInfo into the list in Commands()
 * before main runs, and main picks the one whose name equals the first argument and passes it the
 * remaining arguments. The usage text and the error messages list the commands from a sorted copy,
 * so registration order never shows. Usage errors and versions are reported with 'nalor-cli
 * COMMAND' as the program name.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CliCommand.h"
#include "common/CommandLine.h"

namespace nalor::cli {

// The list is a function-local static, so registrations from other files' static initialisers find
// it built whatever their order.
std::vector<CommandInfo>& Commands() {
    static std::vector<CommandInfo> commands;
    return commands;
}

int UsageError(const char* command, const std::string& what) {
    return apps::ReportUsageError(std::string("nalor-cli ") + command, what);
}

int PrintVersion(const char* command) { return apps::ReportVersion(std::string("nalor-cli ") + command); }

}  // namespace nalor::cli

namespace {

// Sorts a copy by name with strcmp; the registered list keeps its own order.
std::vector<nalor::cli::CommandInfo> SortedCommands() {
    auto commands = nalor::cli::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    return commands;
}

void PrintUsage() {
    std::printf("Usage: nalor-cli <command> [options]\n"
                "       nalor-cli --version\n"
                "The QZ7150 production station without a window.\n\nCommands:\n");
    for (const auto& c : SortedCommands()) std::printf("  %-10s %s\n", c.name, c.summary);
    std::printf("\nRun 'nalor-cli <command> --help' for the options of a command.\n"
                "Exit status: 0 done (all drives passed), 1 a drive or a read failed, 2 bad arguments\n"
                "or a station that cannot start, 3 run stopped by the operator.\n");
}

std::string CommandNames() {
    std::string names;
    for (const auto& c : SortedCommands()) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

}  // namespace

// Matching is exact. '--help' as the first argument shows the program usage; after a command name
// it goes to that command instead.
int main(int argc, char** argv) {
    using namespace nalor::cli;
    if (argc < 2) return nalor::apps::ReportUsageError("nalor-cli", "give a command: " + CommandNames());
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage();
        return kExitOk;
    }
    if (name == "--version") return nalor::apps::ReportVersion("nalor-cli");
    for (const auto& c : Commands()) {
        if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    return nalor::apps::ReportUsageError("nalor-cli", "unknown command '" + name + "'; the commands are " + CommandNames());
}
