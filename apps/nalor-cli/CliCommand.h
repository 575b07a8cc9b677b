#pragma once
// Subcommands register themselves, so adding one means adding one file.
#include <string>
#include <vector>

#include "platform/ProgramVersion.h"

namespace nalor::cli {

using CommandMain = int (*)(const std::vector<std::string>& args);

struct CommandInfo {
    const char* name;
    const char* summary;
    CommandMain run;
};

std::vector<CommandInfo>& Commands();

struct RegisterCommand {
    RegisterCommand(const char* name, const char* summary, CommandMain run) {
        Commands().push_back({name, summary, run});
    }
};

// Exit codes shared by all subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFail = 1;
inline constexpr int kExitUsage = 2;
// run: the operator stopped the station (SIGINT or SIGTERM) while drives were being formatted.
inline constexpr int kExitStopped = 3;

// A bad argument: one line on standard error naming it, "nalor-cli <command>: <what> (see
// 'nalor-cli <command> --help')". Returns kExitUsage.
int UsageError(const char* command, const std::string& what);
// "nalor-cli <command> <version>" on standard output; returns kExitOk.
int PrintVersion(const char* command);

}  // namespace nalor::cli
