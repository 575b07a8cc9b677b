/*
 * Records stop and Start requests from signal handlers in two atomics that the run command polls.
 * InstallRunSignals must run first. The first SIGINT or SIGTERM stores its number. A later one
 * restores the default handling and raises itself again. Each SIGUSR1 sets a flag that
 * TakeStartSignal reads and clears in one exchange.
 */
#include "RunSignals.h"

#include <atomic>
#include <csignal>

namespace nalor::cli {
namespace {

std::atomic<int> gSignal{0};
std::atomic<int> gStartPressed{0};
// The handlers touch these atomics, so their lock-freedom is checked when compiling.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStartSignal(int) { gStartPressed.store(1); }

extern "C" void OnStopSignal(int sig) {
    int expected = 0;
    // Only the first stop signal wins the exchange, and its number stays for StopSignal.
    if (!gSignal.compare_exchange_strong(expected, sig)) {
        // A second signal ends the program the ordinary way.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGINT, &dfl, nullptr);
        sigaction(SIGTERM, &dfl, nullptr);
        raise(sig);
    }
}

}  // namespace

void InstallRunSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction start {};
    start.sa_handler = OnStartSignal;
    sigemptyset(&start.sa_mask);
    start.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &start, nullptr);
}

bool StopSignalled() { return gSignal.load() != 0; }
int StopSignal() { return gSignal.load(); }
bool TakeStartSignal() { return gStartPressed.exchange(0) != 0; }

}  // namespace nalor::cli
