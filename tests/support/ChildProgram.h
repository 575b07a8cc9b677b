#pragma once
// A program the tests start as a child process in its own process group, with its standard
// output and standard error in files, so that a test can watch it, signal it and wait for it.
// A child still running when the object goes (a failed assertion) is killed with its group.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigTestTemp.h"

namespace nalor::testing {

struct ChildRun {
    int status = -1;  // exit status, -1 when killed or crashed
    std::string out;
    std::string err;
    double seconds = 0;
};

class ChildProgram {
public:
    // args[0] is the program (looked up in PATH when it has no slash); it runs in cwd.
    ChildProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 const std::filesystem::path& outputStem)
        : out_(outputStem.string() + ".out"), err_(outputStem.string() + ".err") {
        // Everything the child needs is made before fork: after it the child only calls what
        // is safe in a copy of a threaded process.
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string dir = cwd.string(), out = out_.string(), err = err_.string();
        started_ = std::chrono::steady_clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ > 0) ::setpgid(pid_, pid_);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void signal(int sig) const {
        if (pid_ > 0) ::kill(pid_, sig);
    }
    void kill9() const {
        if (pid_ > 0) ::kill(-pid_, SIGKILL);
    }
    std::string outSoFar() const { return ReadBytes(out_); }
    std::string errSoFar() const { return ReadBytes(err_); }

    // A program still running at the limit is killed with its group and reported as -1.
    ChildRun wait(std::chrono::milliseconds limit) {
        ChildRun run;
        int raw = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        pid_t done = 0;
        while ((done = ::waitpid(pid_, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (done == 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &raw, 0);
            raw = -1;
        }
        ::kill(-pid_, SIGKILL);  // nothing of the group outlives its program
        pid_ = -1;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadBytes(out_);
        run.err = ReadBytes(err_);
        return run;
    }

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace nalor::testing
