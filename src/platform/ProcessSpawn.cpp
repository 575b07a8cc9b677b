/*
 * Finds a program's file, starts it with posix_spawn under a merged environment, and notices its
 * end by polling waitpid without blocking. SpawnProgram resolves the name through FindProgram, and
 * WaitProgram repeats ProgramEnded every 5 ms until a deadline. A child is reaped by the first
 * ProgramEnded call that sees it end, so later calls for the same pid find no child and still
 * report it ended, with exit code -1.
 */
#include "platform/ProcessSpawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

// The process's own environment, which SpawnProgram copies for the child.
extern char** environ;

namespace nalor {
namespace {

// stat follows symlinks, so a link to an executable regular file counts; a folder with the execute
// bit does not.
bool IsExecutableFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// "PATH=/bin" gives "PATH"; an entry without '=' is compared as a whole.
std::string_view VariableName(std::string_view entry) {
    size_t eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

// Shell convention: a child killed by signal 9 gives 137; any other status gives -1.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string{};
    // When getcwd fails, such as for a longer folder path, the current-folder step is skipped.
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) {
        std::string local = std::string(cwd) + "/" + name;
        if (IsExecutableFile(local)) return local;
    }
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // Empty PATH entries, as in "a::b" or a trailing ':', are skipped rather than taken as the
        // current folder.
        if (!folder.empty()) {
            std::string candidate = std::string(folder) + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

int SpawnProgram(const std::string& name, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv, int& pid) {
    pid = -1;
    std::string program = FindProgram(name);
    if (program.empty()) return ENOENT;

    // Inherited variables named in extraEnv are dropped and extraEnv is appended, so "LANG=C"
    // replaces the inherited LANG.
    std::vector<std::string> envText;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& extra : extraEnv) {
            if (VariableName(extra) == VariableName(entry)) replaced = true;
        }
        if (!replaced) envText.emplace_back(entry);
    }
    for (const std::string& extra : extraEnv) envText.push_back(extra);

    std::vector<char*> argv;
    // argv[0] is the name as given, not the resolved path.
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // envp points into envText's strings, so envText must stay unchanged until posix_spawn
    // returns.
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t child = -1;
    int rc = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) return rc;
    pid = int(child);
    return 0;
}

bool ProgramEnded(int pid, int* exitCode) {
    // waitpid with 0 or -1 would reap some other child, so such a pid is reported ended without a
    // call.
    if (pid <= 0) return true;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_t(pid), &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return false;
    // rc < 0, such as a pid already reaped, still counts as ended, with exit code -1.
    if (exitCode) *exitCode = rc > 0 ? DecodeStatus(status) : -1;
    return true;
}

bool WaitProgram(int pid, int timeoutMs, int* exitCode) {
    // A timeout of 0 or less checks once and gives false when the program still runs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ProgramEnded(pid, exitCode)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace nalor
