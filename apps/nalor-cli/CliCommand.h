#pragma once
// Subcommands register themselves, so adding one means adding one file.
#include <string>
#include <vector>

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

}  // namespace nalor::cli
