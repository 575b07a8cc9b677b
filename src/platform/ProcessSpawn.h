#pragma once
// Starting a companion program and noticing when it ends.
#include <string>
#include <vector>

namespace nalor {

// Where a program would be started from: a name with a '/' as it stands, otherwise the current
// folder first, then every folder of PATH. Only executable files count. Empty when not found.
std::string FindProgram(const std::string& name);

// Starts the program found by FindProgram with args (after argv[0]) and the station's
// environment plus extraEnv ("NAME=value", replacing a variable of the same name). The program
// runs on its own; 0 with its process id in pid, ENOENT when it is not found, else an errno value.
int SpawnProgram(const std::string& name, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv, int& pid);

// Never blocks: true when the program has ended (and is reaped). exitCode gets its exit status,
// or 128 + the signal number that ended it.
bool ProgramEnded(int pid, int* exitCode = nullptr);
// Waits up to timeoutMs for the program to end.
bool WaitProgram(int pid, int timeoutMs, int* exitCode = nullptr);

}  // namespace nalor
