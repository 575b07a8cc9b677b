#pragma once
// The station's side of the link to the automatic handler program: the handler loads drives into
// twelve sockets (socket i is station port i), asks the station to start them and collects one
// result byte per socket. Blocks travel as datagrams between the sockets "CORVANE_SSD" (station)
// and "AUTO_HANDLER_TCP" (handler) in one socket folder.
//
// Threads: the station's service loop calls serviceOnce(), the scan takes start requests, workers
// report results; every member may be called from any thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/UnixSocket.h"
#include "station/HandlerBlock.h"
#include "usb/PortPresence.h"

namespace nalor {

class HandlerLink {
public:
    // presence is the station's port device table; the link reads inTest and, when a result is
    // reported, clears it. An empty socketFolder means DefaultSocketFolder().
    HandlerLink(TraceSink& trace, Clock& clock, PortPresenceTable& presence,
                std::string socketFolder = {});
    ~HandlerLink();  // releases the station's socket without telling the handler
    HandlerLink(const HandlerLink&) = delete;
    HandlerLink& operator=(const HandlerLink&) = delete;

    // Binds the station's socket so that the handler can reach it. 0 or an errno value.
    int open();
    bool isOpen() const;
    const std::string& socketFolder() const { return folder_; }

    // Starting the link: a handler that is already there gets a close request and is forgotten;
    // the program is started (current folder, then PATH; no arguments; it inherits the socket
    // folder in NALOR_SOCKET_FOLDER) and greeted with the hello message. 0 when the hello was sent.
    int startHandlerProgram(const std::string& program = kHandlerProgramName);

    // Handles every block waiting at the station's socket (at most 64) and answers them; never
    // blocks: an answer the handler's queue has no room for is dropped (traced), so a handler
    // that asks without reading cannot hold the station up. Returns how many datagrams were
    // taken, dropped ones included.
    int serviceOnce();
    // Waits up to timeoutMs for a block to arrive; true when one is waiting.
    bool waitForMessage(int timeoutMs);

    // --- the scan cycle ---
    // A start message arrived and the scan has not taken it yet.
    bool startRequested() const;
    // Takes the start request: mask bit i = socket i loaded. False when no start is waiting.
    // Then, in the same scan pass: workerStarting() for each loaded port a worker is started on,
    // and finishStart() once the ports are started. Until then every loaded socket reads in test.
    bool takeStartRequest(uint16_t& mask);
    // A worker is about to be started on this loaded port: its socket reads in test until the
    // run's result is reported. Call it before the worker's thread exists.
    void workerStarting(int port);
    // The ports of the taken start are started. A loaded socket that no run will answer gets its
    // result now: the last result of the drive still there when that drive ran earlier and was
    // not run again, otherwise kSocketResultNotRun (no drive, or a drive never run). When no
    // loaded socket is left in test the results message goes out, so a start that runs nothing
    // is answered too.
    void finishStart();
    // The handler loaded a drive into this port's socket (always false for ports 12 to 15).
    bool socketEnabled(int port) const;

    // --- the port workers ---
    // The end of a run: stores the low byte of errorCode as the port's socket result (a failure
    // never reads as 00 or as 0xFE), clears the port's inTest, and sends the results message when
    // this was the last loaded socket in test and no status query is being answered instead
    // (resultsPending). Call it while the port's inTest is still set, so that a status query never
    // sees the run ended without its result. The send never blocks the worker.
    void reportResult(int port, int32_t errorCode);
    // A status query found loaded sockets still in test: the handler polls, workers send nothing.
    // This is not a request to stop the runs.
    bool resultsPending() const;
    uint8_t socketResult(int port) const;

    // --- the window ---
    // A close request arrived (taken once). One that arrives while a port is in test (or a loaded
    // socket waits for its run) is dropped with a trace line and never taken later; the front end
    // checks again when it takes the request.
    bool takeCloseRequest();
    // Forgets the handler's address; the next send looks it up again.
    void forgetHandler();
    std::string handlerAddress() const;

    // Sends a results message built from the current socket states. 0 or an errno value
    // (ENOENT when no handler is there).
    int sendResults();
    // Sends a block to the handler, looking it up (three times, 200 ms apart) when its address is
    // not known. Never waits for the handler to read: EAGAIN when its queue is full (the block is
    // dropped). 0 or an errno value.
    int sendToHandler(const HandlerBlock& block);

    // Station exit: sends the handler a close request (looked up three times, 100 ms apart, when
    // not known), then releases the station's socket.
    void close();

private:
    void handleDatagram(Datagram& datagram);
    // Turns block into a results message under stateMutex_.
    void fillResultsLocked(HandlerBlock& block);
    bool socketBusyLocked(int socket) const;
    // A port is in test, or a loaded socket waits for its run.
    bool anyInTestLocked(int& port) const;
    // The results message when no loaded socket is busy and no status query is being answered.
    bool resultsDueLocked(HandlerBlock& block);
    int sendWithLookup(const HandlerBlock& block, uint32_t pauseMs);
    int sendTo(const std::string& peer, const HandlerBlock& block);

    TraceSink& trace_;
    Clock& clock_;
    PortPresenceTable& presence_;
    std::string folder_;

    // The socket: shared by sends, receives and waits, which the kernel keeps apart, so that a
    // worker's send never waits for the service thread; exclusive for opening and closing.
    mutable std::shared_mutex ioMutex_;
    UnixSocket socket_;
    std::atomic<bool> closing_{false};  // close() waits for the socket: waits step aside
    std::atomic<uint32_t> droppedSends_{0};  // blocks dropped on a full queue since the last delivery

    mutable std::mutex stateMutex_;
    std::array<uint8_t, kHandlerSocketCount> enables_{};
    std::array<uint8_t, kHandlerSocketCount> results_{};
    std::array<bool, kHandlerSocketCount> awaiting_{};    // a worker was started; its result is due
    std::array<uint8_t, kHandlerSocketCount> lastResult_{};
    std::array<bool, kHandlerSocketCount> hasResult_{};   // lastResult_ is that of the drive still there
    bool startPending_ = false;
    bool startTaking_ = false;  // between takeStartRequest() and finishStart()
    bool resultsPending_ = false;
    std::string handlerPath_;
    int handlerPid_ = -1;

    std::atomic<bool> closeRequested_{false};
};

}  // namespace nalor
