#pragma once
// SIGINT and SIGTERM ask the running station to stop; SIGUSR1 presses Start. The command polls
// both.
namespace nalor::cli {

// Installs the handlers (the stop signals without SA_RESTART, so sleeps wake up). A second stop
// signal while the station is stopping ends the program at once, so a stuck stop can still be
// interrupted.
void InstallRunSignals();
bool StopSignalled();
// The signal that asked for the stop, or 0.
int StopSignal();
// True once for every SIGUSR1 received since the last call (several count as one press).
bool TakeStartSignal();

}  // namespace nalor::cli
