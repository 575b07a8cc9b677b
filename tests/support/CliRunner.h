#pragma once
// Runs the built nalor-cli with a shell command line and collects its standard output and exit
// status (standard error is dropped).
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace nalor::testing {

inline const std::filesystem::path& CliPath() {
    static const std::filesystem::path path = std::filesystem::path(NALOR_BINARY_DIR) / "nalor-cli";
    return path;
}

struct CliRun {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
};

// args are appended to the program as a shell would split them; workingFolder, when given, is
// where the program runs.
inline CliRun RunCli(const std::string& args, const std::string& workingFolder = "") {
    std::string command = "'" + CliPath().string() + "' " + args + " 2>/dev/null";
    if (!workingFolder.empty()) command = "cd '" + workingFolder + "' && " + command;
    CliRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

}  // namespace nalor::testing
