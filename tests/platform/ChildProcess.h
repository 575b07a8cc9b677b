#pragma once
// Runs a piece of a test in a forked child, for what must not touch the test process itself
// (resource limits, mount namespaces) or must run as another process (file locks). The child's
// verdict comes back as text: empty when it went well, otherwise what went wrong.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace nalor::testing {

inline constexpr const char* kChildSkipped = "skipped: ";

// Runs body in a child and returns its text; a child that crashes or outlives limit is killed
// and reported as such.
inline std::string InChildProcess(const std::function<std::string()>& body,
                                  std::chrono::seconds limit = std::chrono::seconds(20)) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return "fork failed";
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string verdict = body();
        size_t done = 0;
        while (done < verdict.size()) {
            const ssize_t n = ::write(pipeFds[1], verdict.data() + done, verdict.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string verdict;
    for (;;) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (::poll(&readable, 1, 10) > 0) {
            char buffer[512];
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) break;  // the child has ended or closed its end
            verdict.append(buffer, size_t(n));
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return "child timed out";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended abnormally" + (verdict.empty() ? "" : ": " + verdict);
    return verdict;
}

}  // namespace nalor::testing
