#pragma once
// Port workers: starting them for the ports that hold a drive, one thread each, and the worker
// that formats one drive and shows, records and reports its result.
//
// Starting passes a port from the scan to its worker: the starter sets the port's workerBusy
// and records the port's thread before the thread exists. A worker never ends another thread;
// when the station stops it ends at its next check (before opening, and at the run's own abort
// checkpoints), and the station closes the handles only after it has joined every thread.
#include <cstdint>

#include "station/StationCore.h"

namespace nalor {

inline constexpr uint32_t kWorkerStartSpacingMs = 100;

// For each port 0..15 in order that is present and not busy: when a thread is still recorded
// for the port, the trace "thread %d is issued" and on; otherwise mark it busy, start its
// worker on a thread of its own (PortThreads) and sleep 100 ms. Returns the number of workers
// started.
int StartPortWorkers(StationCore& core);

// The same in handler mode: bit i of socketMask = socket i loaded. A present, not busy port
// whose socket is not loaded (ports 12 to 15 have none) is marked busy and not started.
int StartHandlerPortWorkers(StationCore& core, uint16_t socketMask);

// One run on the port, from opening the drive to the handler report. workerId names the
// worker in the trace.
void PortWorker(StationCore& core, int port, uint32_t workerId);

}  // namespace nalor
