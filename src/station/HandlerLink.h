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
    // blocks. Returns how many datagrams were taken, dropped ones included.
    int serviceOnce();
    // Waits up to timeoutMs for a block to arrive; true when one is waiting.
    bool waitForMessage(int timeoutMs);

    // --- the scan cycle ---
    // A start message arrived and the scan has not taken it yet.
    bool startRequested() const;
    // Takes the start request: mask bit i = socket i loaded. Call it in the scan pass right before
    // starting the enabled ports: the enabled sockets whose port is present and not busy now count
    // as in test until their result is reported. False when no start is waiting.
    bool takeStartRequest(uint16_t& mask);
    // The handler loaded a drive into this port's socket (always false for ports 12 to 15).
    bool socketEnabled(int port) const;

    // --- the port workers ---
    // The end of a run: stores the low byte of errorCode as the port's socket result, clears the
    // port's inTest, and sends the results message when this was the last loaded socket in test
    // and no status query is being answered instead (resultsPending). Call it while the port's
    // inTest is still set, so that a status query never sees the run ended without its result.
    void reportResult(int port, int32_t errorCode);
    // A status query found loaded sockets still in test: the handler polls, workers send nothing.
    // This is not a request to stop the runs.
    bool resultsPending() const;
    uint8_t socketResult(int port) const;

    // --- the window ---
    // A close request arrived (taken once). Refusing it while a port is in test is the window's call.
    bool takeCloseRequest();
    // Forgets the handler's address; the next send looks it up again.
    void forgetHandler();
    std::string handlerAddress() const;

    // Sends a results message built from the current socket states. 0 or an errno value
    // (ENOENT when no handler is there).
    int sendResults();
    // Sends a block to the handler, looking it up (three times, 200 ms apart) when its address is
    // not known. 0 or an errno value.
    int sendToHandler(const HandlerBlock& block);

    // Station exit: sends the handler a close request (looked up three times, 100 ms apart, when
    // not known), then releases the station's socket.
    void close();

private:
    void handleDatagram(Datagram& datagram);
    // Turns block into a results message under stateMutex_.
    void fillResultsLocked(HandlerBlock& block);
    bool socketBusyLocked(int socket) const;
    int sendWithLookup(const HandlerBlock& block, uint32_t pauseMs);
    int sendTo(const std::string& peer, const HandlerBlock& block);

    TraceSink& trace_;
    Clock& clock_;
    PortPresenceTable& presence_;
    std::string folder_;

    mutable std::mutex ioMutex_;  // the socket
    UnixSocket socket_;

    mutable std::mutex stateMutex_;
    std::array<uint8_t, kHandlerSocketCount> enables_{};
    std::array<uint8_t, kHandlerSocketCount> results_{};
    std::array<bool, kHandlerSocketCount> awaiting_{};
    bool startPending_ = false;
    bool resultsPending_ = false;
    std::string handlerPath_;
    int handlerPid_ = -1;

    std::atomic<bool> closeRequested_{false};
};

}  // namespace nalor
