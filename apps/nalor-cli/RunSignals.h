#pragma once
// SIGINT and SIGTERM ask the running station to stop; the command polls the request.
namespace nalor::cli {

// Installs the handlers (no SA_RESTART, so sleeps wake up). A second signal while the station
// is stopping ends the program at once, so a stuck stop can still be interrupted.
void InstallStopSignals();
bool StopSignalled();
// The signal that asked for the stop, or 0.
int StopSignal();

}  // namespace nalor::cli
