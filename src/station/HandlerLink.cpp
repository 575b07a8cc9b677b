/*
 * Runs the station's end of the handler link over a datagram socket. serviceOnce drains incoming
 * blocks into handleDatagram, which records the sender's address, updates the enables and flags
 * under stateMutex_, and answers when asked. A start message sets startPending_; the scan then
 * calls takeStartRequest, workerStarting for each port it starts, and finishStart, in that order,
 * and each worker ends with reportResult. A loaded socket counts as busy while a start is pending
 * or being taken, while its run is awaited, or while its port's inTest is set. The results message
 * goes out once no loaded socket is busy and no status query has left resultsPending_ set.
 */
#include "station/HandlerLink.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/LinuxScsiBackend.h"
#include "platform/ProcessSpawn.h"
#include "transport/ResultCodes.h"

namespace nalor {
namespace {

// At most this many datagrams are taken per serviceOnce call, so a handler that keeps sending
// cannot hold the service loop inside one call.
constexpr int kServiceBatch = 64;
// Pauses between lookups of the handler's socket: 200 ms for ordinary sends and 100 ms on exit.
// With three attempts that is at most two pauses, 400 ms or 200 ms in all.
constexpr uint32_t kLookupPauseMs = 200;
constexpr uint32_t kExitLookupPauseMs = 100;
// Used after asking an already running handler to close, and again after spawning the program,
// before the hello goes out.
constexpr uint32_t kStartPauseMs = 200;

// The build fails if either constant changes without the other, so a missing drive and a drive
// that cannot be opened keep reporting the same byte.
static_assert(kSocketResultNotRun == uint8_t(kErrFirmware & 0xFF),
              "an empty socket reads as a drive the worker cannot open");

// Only ports 0 to 11 have a handler socket; the presence table may hold more ports, which
// reportResult and anyInTestLocked treat separately.
bool IsSocket(int port) { return port >= 0 && port < kHandlerSocketCount; }

// The socket result of a run: the low byte of its result code. A failure whose low byte is 0
// would read as a pass, and one whose low byte is 0xFE as still in test (the handler would poll
// it for ever), so both read as 0xFF.
uint8_t SocketResultOf(int32_t errorCode) {
    // Examples: 0 gives 0 and 0x0123 gives 0x23. Both 0x0200 (low byte 0) and 0x01FE give 0xFF. A
    // negative code such as -2 has low byte 0xFE, so it also gives 0xFF.
    uint8_t low = uint8_t(errorCode & 0xFF);
    if (errorCode == 0) return 0;
    return (low == 0 || low == kSocketResultInTest) ? 0xFF : low;
}

}  // namespace

// The folder is fixed for the life of the link, which is why socketFolder() can return it without
// a lock.
HandlerLink::HandlerLink(TraceSink& trace, Clock& clock, PortPresenceTable& presence,
                         std::string socketFolder)
    : trace_(trace),
      clock_(clock),
      presence_(presence),
      folder_(socketFolder.empty() ? DefaultSocketFolder() : std::move(socketFolder)) {}

// closing_ is set before the exclusive lock is requested, so a waitForMessage in another thread
// returns at its next slice instead of starting another one.
HandlerLink::~HandlerLink() {
    closing_ = true;
    std::unique_lock io(ioMutex_);
    socket_.close();
}

// Clears closing_ so that waits work again after an earlier close(). The exclusive lock keeps
// sends and receives off the socket while it is bound.
int HandlerLink::open() {
    std::unique_lock io(ioMutex_);
    closing_ = false;
    std::string path = SocketPath(folder_, kStationSocketName);
    int rc = socket_.bind(path);
    if (rc != 0) {
        NALOR_TRACE(trace_, "[Handler] cannot open %s: %s\n", path.c_str(), SystemErrorText(rc).c_str());
    }
    return rc;
}

bool HandlerLink::isOpen() const {
    std::shared_lock io(ioMutex_);
    return socket_.isOpen();
}

// A failed spawn is only traced and the hello is still tried. The return value therefore reports
// the hello, which finds a handler only if one is listening at the fixed path by then.
int HandlerLink::startHandlerProgram(const std::string& program) {
    std::string handlerPath = SocketPath(folder_, kHandlerSocketName);
    if (UnixSocket::isListening(handlerPath)) {
        sendTo(handlerPath, HandlerBlock::make(kHandlerClose));
        clock_.sleepMs(kStartPauseMs);
    }
    // The address is forgotten even when no handler was listening, so the hello looks up the
    // handler's socket afresh instead of using an address learned from an earlier datagram.
    forgetHandler();

    int pid = -1;
    int rc = SpawnProgram(program, {}, {std::string(kSocketFolderVariable) + "=" + folder_}, pid);
    if (rc != 0) {
        NALOR_TRACE(trace_, "[Handler] cannot start %s: %s\n", program.c_str(), SystemErrorText(rc).c_str());
    } else {
        std::lock_guard state(stateMutex_);
        handlerPid_ = pid;
    }
    clock_.sleepMs(kStartPauseMs);
    return sendToHandler(HandlerBlock::make(kHandlerHello));
}

// Each receive holds the shared lock only for itself, so a worker's send can go out between
// datagrams. EAGAIN (queue empty) and EBADF (socket not open) end the batch without a trace line.
int HandlerLink::serviceOnce() {
    int taken = 0;
    for (; taken < kServiceBatch; ++taken) {
        Datagram datagram;
        int rc;
        {
            std::shared_lock io(ioMutex_);
            rc = socket_.receive(datagram);
        }
        if (rc == EAGAIN || rc == EBADF) break;
        if (rc != 0) {
            NALOR_TRACE(trace_, "[Handler] receive failed: %s\n", SystemErrorText(rc).c_str());
            break;
        }
        handleDatagram(datagram);
    }
    return taken;
}

// timeoutMs 50 gives slices of 20, 20 and 10 ms, then false if nothing arrived. timeoutMs 0 or
// less polls once. A closed socket or a pending close returns false at once.
bool HandlerLink::waitForMessage(int timeoutMs) {
    // In slices, so that a close from another thread never waits for long; sends do not wait.
    constexpr int kSliceMs = 20;
    for (int waited = 0;; waited += kSliceMs) {
        int slice = std::min(kSliceMs, timeoutMs - waited);
        if (closing_) return false;
        {
            std::shared_lock io(ioMutex_);
            if (!socket_.isOpen()) return false;
            if (socket_.waitReadable(std::max(slice, 0))) return true;
        }
        if (waited + kSliceMs >= timeoutMs) return false;
    }
}

// Any datagram whose size is neither 0 nor a full block is dropped before its sender is recorded.
// An empty datagram only records the sender's address. The answer is the received block, changed
// in place and sent back to its sender.
void HandlerLink::handleDatagram(Datagram& datagram) {
    const char* from = datagram.sender.empty() ? "(unnamed)" : datagram.sender.c_str();
    if (datagram.length != 0 && datagram.length != kLinkBlockSize) {
        NALOR_TRACE(trace_, "[Handler] dropped a %zu-byte message from %s (a block has %zu bytes)\n",
                    datagram.length, from, kLinkBlockSize);
        return;
    }
    // The latest named sender becomes the address for every later send; unnamed senders leave the
    // stored address as it was.
    if (!datagram.sender.empty()) {
        std::lock_guard state(stateMutex_);
        handlerPath_ = datagram.sender;
    }
    if (datagram.length == 0) return;

    HandlerBlock block;
    block.bytes = datagram.data;
    bool answer = block.wantsReply();
    switch (block.code()) {
        case kHandlerAcknowledge:
        case kHandlerAcknowledgeAlt:
            // Sent back only when byte 2 of the received block is 1.
            block.bytes[HandlerBlock::kAcknowledgeOffset] = 1;
            break;
        case kHandlerStart: {
            // Runs still going keep their awaited result: their sockets stay in test.
            std::lock_guard state(stateMutex_);
            // While startPending_ is set, every loaded socket reads busy, so a status query
            // arriving now gets 0xFE for them.
            resultsPending_ = false;
            results_.fill(0);
            for (int i = 0; i < kHandlerSocketCount; ++i) enables_[size_t(i)] = block.socket(i);
            startPending_ = true;
            break;
        }
        case kHandlerResults: {
            std::lock_guard state(stateMutex_);
            // A status query is always answered, whatever byte 2 says. If any loaded socket is
            // busy, resultsPending_ stays set, and reportResult and finishStart then leave the
            // sending to the handler's polling.
            fillResultsLocked(block);
            answer = true;
            break;
        }
        case kHandlerTexts:
            // The block is echoed unchanged when a reply was asked for.
            break;
        case kHandlerClose: {
            // Refused while a port is in test: dropped, not kept for when the runs end.
            std::lock_guard state(stateMutex_);
            int port = -1;
            // Counts inTest on every port in the table, including those without a socket, as well
            // as loaded sockets still waiting for their run.
            if (anyInTestLocked(port)) {
                NALOR_TRACE(trace_, "[Handler] close request refused: port %d is in test\n", port);
            } else {
                closeRequested_ = true;
            }
            break;
        }
        default:
            // Unknown codes are never answered, even when byte 2 asks for a reply.
            NALOR_TRACE(trace_, "[Handler] ignored a message with code 0x%04X from %s\n", block.code(), from);
            return;
    }
    if (!answer) return;
    // A sender with no address cannot be written to, so the answer is traced and dropped.
    if (datagram.sender.empty()) {
        NALOR_TRACE(trace_, "[Handler] cannot answer message 0x%02X: the sender has no address\n", block.code());
        return;
    }
    sendTo(datagram.sender, block);
}

bool HandlerLink::socketBusyLocked(int socket) const {
    // An unloaded socket is never busy. So between a start message and finishStart, every loaded
    // socket reads busy no matter what state its port is in.
    if (enables_[size_t(socket)] == 0) return false;
    return startPending_ || startTaking_ || awaiting_[size_t(socket)] ||
           presence_[size_t(socket)].inTest.load() != 0;
}

bool HandlerLink::anyInTestLocked(int& port) const {
    // port receives the index of the first busy port found.
    for (size_t i = 0; i < presence_.size(); ++i) {
        if (presence_[i].inTest.load() != 0 || (IsSocket(int(i)) && socketBusyLocked(int(i)))) {
            port = int(i);
            return true;
        }
    }
    return false;
}

bool HandlerLink::resultsDueLocked(HandlerBlock& block) {
    // A status query that found sockets in test leaves resultsPending_ set; the handler then
    // polls, so nothing is pushed from here.
    if (resultsPending_) return false;
    for (int i = 0; i < kHandlerSocketCount; ++i) {
        if (socketBusyLocked(i)) return false;
    }
    fillResultsLocked(block);
    return true;
}

void HandlerLink::fillResultsLocked(HandlerBlock& block) {
    // The reply byte is cleared because a received query may carry a 1 there.
    block.setCode(kHandlerResults);
    block.bytes[HandlerBlock::kReplyOffset] = 0;
    resultsPending_ = false;
    for (int i = 0; i < kHandlerSocketCount; ++i) {
        if (socketBusyLocked(i)) {
            resultsPending_ = true;
            // The 0xFE byte is stored in results_ as well, so socketResult reads it as in test
            // until reportResult or finishStart replaces it. Example: sockets 0 and 3 loaded, 3
            // still running: socket 3 reads 0xFE and resultsPending_ ends true.
            results_[size_t(i)] = kSocketResultInTest;
        }
        block.setSocket(i, results_[size_t(i)]);
    }
}

bool HandlerLink::startRequested() const {
    std::lock_guard state(stateMutex_);
    return startPending_;
}

bool HandlerLink::takeStartRequest(uint16_t& mask) {
    // Setting startTaking_ keeps loaded sockets busy until finishStart runs. Example: enable bytes
    // nonzero at sockets 0 and 2 give a mask of 0x0005.
    std::lock_guard state(stateMutex_);
    mask = 0;
    if (!startPending_) return false;
    startPending_ = false;
    startTaking_ = true;
    for (int i = 0; i < kHandlerSocketCount; ++i) {
        size_t s = size_t(i);
        const bool present = presence_[s].present.load() != 0;
        const bool busy = presence_[s].workerBusy.load() != 0;
        // No worker holds the port (its drive left, a new one came, or a run was abandoned for a
        // retry): a result kept from before is not this drive's, and no run is due.
        if (!busy) awaiting_[s] = false;
        if (!present || !busy) hasResult_[s] = false;
        if (enables_[s] != 0) mask = uint16_t(mask | (1u << i));
    }
    return true;
}

void HandlerLink::workerStarting(int port) {
    if (!IsSocket(port)) return;
    std::lock_guard state(stateMutex_);
    // Must come before the worker can call reportResult, which clears this flag. If it were set
    // afterwards, a finished run would read as awaited and its socket would stay in test.
    awaiting_[size_t(port)] = true;
}

// Returns at once when no start is being taken, so a second call does nothing.
void HandlerLink::finishStart() {
    HandlerBlock block = HandlerBlock::make(kHandlerResults);
    {
        std::lock_guard state(stateMutex_);
        if (!startTaking_) return;
        startTaking_ = false;
        for (int i = 0; i < kHandlerSocketCount; ++i) {
            size_t s = size_t(i);
            // A run that reports is due: one started now or one still going from before.
            if (enables_[s] == 0 || awaiting_[s] || presence_[s].inTest.load() != 0) continue;
            // hasResult_ survives takeStartRequest only for a present drive whose worker was busy;
            // every other loaded socket without a run gets 0xFF.
            results_[s] = hasResult_[s] ? lastResult_[s] : kSocketResultNotRun;
            const char* why = hasResult_[s]                        ? "its drive was run before"
                              : presence_[s].present.load() != 0 ? "its drive was passed over before"
                                                                 : "no drive";
            NALOR_TRACE(trace_, "[Handler] socket %d is not run (%s): result 0x%02X\n", i, why,
                        unsigned(results_[s]));
        }
        // When a socket is still busy, the message is left to the last reportResult.
        if (!resultsDueLocked(block)) return;
    }
    // Sent after stateMutex_ is released, because sendToHandler takes that mutex again through
    // handlerAddress.
    sendToHandler(block);
}

bool HandlerLink::socketEnabled(int port) const {
    if (!IsSocket(port)) return false;
    std::lock_guard state(stateMutex_);
    return enables_[size_t(port)] != 0;
}

void HandlerLink::reportResult(int port, int32_t errorCode) {
    // Ports in the table beyond the twelve sockets only get their inTest cleared; ports outside
    // the table are ignored.
    if (port >= 0 && port < int(presence_.size()) && !IsSocket(port)) {
        presence_[size_t(port)].inTest = 0;
        NALOR_TRACE(trace_, "[Handler] port %d has no handler socket; result 0x%02X not reported\n",
                    port, unsigned(errorCode & 0xFF));
        return;
    }
    if (!IsSocket(port)) return;
    HandlerBlock block = HandlerBlock::make(kHandlerResults);
    {
        std::lock_guard state(stateMutex_);
        const size_t s = size_t(port);
        results_[s] = SocketResultOf(errorCode);
        // Kept as lastResult_ so that a later start, which does not run this drive again, can
        // report the same byte.
        lastResult_[s] = results_[s];
        hasResult_[s] = true;
        awaiting_[s] = false;
        // inTest and awaiting_ are cleared under the same lock that status queries read them
        // under, so a query sees either the run still going or its result, never neither.
        presence_[s].inTest = 0;
        if (!resultsDueLocked(block)) return;
    }
    sendToHandler(block);
}

bool HandlerLink::resultsPending() const {
    std::lock_guard state(stateMutex_);
    return resultsPending_;
}

uint8_t HandlerLink::socketResult(int port) const {
    // Ports without a socket read 0.
    if (!IsSocket(port)) return 0;
    std::lock_guard state(stateMutex_);
    return results_[size_t(port)];
}

// exchange makes the request taken only once, even by two threads at the same time.
bool HandlerLink::takeCloseRequest() { return closeRequested_.exchange(false); }

void HandlerLink::forgetHandler() {
    std::lock_guard state(stateMutex_);
    handlerPath_.clear();
}

std::string HandlerLink::handlerAddress() const {
    std::lock_guard state(stateMutex_);
    return handlerPath_;
}

// Unlike resultsDueLocked, this always sends: busy sockets go out as 0xFE, and resultsPending_ is
// set when any socket is busy.
int HandlerLink::sendResults() {
    HandlerBlock block = HandlerBlock::make(kHandlerResults);
    {
        std::lock_guard state(stateMutex_);
        fillResultsLocked(block);
    }
    return sendToHandler(block);
}

int HandlerLink::sendToHandler(const HandlerBlock& block) { return sendWithLookup(block, kLookupPauseMs); }

// A stored address is used first. Failing that, the fixed handler path is probed, and the path
// found is stored for later sends.
int HandlerLink::sendWithLookup(const HandlerBlock& block, uint32_t pauseMs) {
    std::string peer = handlerAddress();
    if (peer.empty()) {
        std::string candidate = SocketPath(folder_, kHandlerSocketName);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) clock_.sleepMs(pauseMs);
            if (UnixSocket::isListening(candidate)) {
                peer = candidate;
                break;
            }
        }
        if (peer.empty()) {
            NALOR_TRACE(trace_, "[Handler] no handler program; message 0x%02X not sent\n", block.code());
            return ENOENT;
        }
        std::lock_guard state(stateMutex_);
        handlerPath_ = peer;
    }
    int rc = sendTo(peer, block);
    // The stored address is cleared only if no other thread has replaced it meanwhile, so that the
    // next send looks the handler up again.
    if (rc == ENOENT || rc == ECONNREFUSED) {
        std::lock_guard state(stateMutex_);
        if (handlerPath_ == peer) handlerPath_.clear();
    }
    return rc;
}

int HandlerLink::sendTo(const std::string& peer, const HandlerBlock& block) {
    int rc;
    {
        // One attempt: a handler that does not read gets nothing more rather than stall the
        // thread that sends (the service loop, a worker, the scan).
        std::shared_lock io(ioMutex_);
        // With the station's socket open, the block goes from it, so the handler's replies come
        // back to that socket. Before open() or after close(), a temporary unbound socket sends it
        // instead.
        if (socket_.isOpen()) {
            rc = socket_.sendTo(peer, block.bytes.data(), block.bytes.size());
        } else {
            UnixSocket unnamed;
            rc = unnamed.openUnbound();
            if (rc == 0) rc = unnamed.sendTo(peer, block.bytes.data(), block.bytes.size());
        }
    }
    if (rc == EAGAIN) {
        // One line for a run of drops, however long the flood.
        if (droppedSends_.fetch_add(1) == 0) {
            NALOR_TRACE(trace_,
                        "[Handler] message 0x%02X to %s dropped: its queue is full (the handler is not reading)\n",
                        block.code(), peer.c_str());
        }
        return rc;
    }
    if (rc != 0) {
        NALOR_TRACE(trace_, "[Handler] message 0x%02X to %s not sent: %s\n", block.code(), peer.c_str(),
                    SystemErrorText(rc).c_str());
        return rc;
    }
    // A run of exactly one drop was already traced by its first line, so only longer runs get a
    // count here.
    if (uint32_t dropped = droppedSends_.exchange(0); dropped > 1) {
        NALOR_TRACE(trace_, "[Handler] %u messages were dropped on a full handler queue\n", unsigned(dropped));
    }
    return rc;
}

void HandlerLink::close() {
    // Sent before the socket is closed, so the close request can still go from the station's own
    // socket.
    sendWithLookup(HandlerBlock::make(kHandlerClose), kExitLookupPauseMs);
    closing_ = true;
    {
        std::unique_lock io(ioMutex_);
        socket_.close();
    }
    std::lock_guard state(stateMutex_);
    // handlerPid_ is reset to -1 only when ProgramEnded returns true for it.
    if (handlerPid_ > 0 && ProgramEnded(handlerPid_)) handlerPid_ = -1;
}

}  // namespace nalor
