#include "station/HandlerLink.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/LinuxScsiBackend.h"
#include "platform/ProcessSpawn.h"

namespace nalor {
namespace {

constexpr int kServiceBatch = 64;
constexpr uint32_t kLookupPauseMs = 200;
constexpr uint32_t kExitLookupPauseMs = 100;
constexpr uint32_t kStartPauseMs = 200;

bool IsSocket(int port) { return port >= 0 && port < kHandlerSocketCount; }

// The socket result of a run: the low byte of its result code. A failure whose low byte is 0
// would read as a pass, so it reads as 0xFF.
uint8_t SocketResultOf(int32_t errorCode) {
    uint8_t low = uint8_t(errorCode & 0xFF);
    return (errorCode != 0 && low == 0) ? 0xFF : low;
}

}  // namespace

HandlerLink::HandlerLink(TraceSink& trace, Clock& clock, PortPresenceTable& presence,
                         std::string socketFolder)
    : trace_(trace),
      clock_(clock),
      presence_(presence),
      folder_(socketFolder.empty() ? DefaultSocketFolder() : std::move(socketFolder)) {}

HandlerLink::~HandlerLink() {
    std::lock_guard io(ioMutex_);
    socket_.close();
}

int HandlerLink::open() {
    std::lock_guard io(ioMutex_);
    std::string path = SocketPath(folder_, kStationSocketName);
    int rc = socket_.bind(path);
    if (rc != 0) {
        NALOR_TRACE(trace_, "[Handler] cannot open %s: %s\n", path.c_str(), SystemErrorText(rc).c_str());
    }
    return rc;
}

bool HandlerLink::isOpen() const {
    std::lock_guard io(ioMutex_);
    return socket_.isOpen();
}

int HandlerLink::startHandlerProgram(const std::string& program) {
    std::string handlerPath = SocketPath(folder_, kHandlerSocketName);
    if (UnixSocket::isListening(handlerPath)) {
        sendTo(handlerPath, HandlerBlock::make(kHandlerClose));
        clock_.sleepMs(kStartPauseMs);
    }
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

int HandlerLink::serviceOnce() {
    int taken = 0;
    for (; taken < kServiceBatch; ++taken) {
        Datagram datagram;
        int rc;
        {
            std::lock_guard io(ioMutex_);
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

bool HandlerLink::waitForMessage(int timeoutMs) {
    // In slices, so that a send or close from another thread never waits for long.
    constexpr int kSliceMs = 20;
    for (int waited = 0;; waited += kSliceMs) {
        int slice = std::min(kSliceMs, timeoutMs - waited);
        {
            std::lock_guard io(ioMutex_);
            if (!socket_.isOpen()) return false;
            if (socket_.waitReadable(std::max(slice, 0))) return true;
        }
        if (waited + kSliceMs >= timeoutMs) return false;
    }
}

void HandlerLink::handleDatagram(Datagram& datagram) {
    const char* from = datagram.sender.empty() ? "(unnamed)" : datagram.sender.c_str();
    if (datagram.length != 0 && datagram.length != kLinkBlockSize) {
        NALOR_TRACE(trace_, "[Handler] dropped a %zu-byte message from %s (a block has %zu bytes)\n",
                    datagram.length, from, kLinkBlockSize);
        return;
    }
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
            block.bytes[HandlerBlock::kAcknowledgeOffset] = 1;
            break;
        case kHandlerStart: {
            std::lock_guard state(stateMutex_);
            resultsPending_ = false;
            results_.fill(0);
            awaiting_.fill(false);
            for (int i = 0; i < kHandlerSocketCount; ++i) enables_[size_t(i)] = block.socket(i);
            startPending_ = true;
            break;
        }
        case kHandlerResults: {
            std::lock_guard state(stateMutex_);
            fillResultsLocked(block);
            answer = true;
            break;
        }
        case kHandlerTexts:
            break;
        case kHandlerClose:
            closeRequested_ = true;
            break;
        default:
            NALOR_TRACE(trace_, "[Handler] ignored a message with code 0x%04X from %s\n", block.code(), from);
            return;
    }
    if (!answer) return;
    if (datagram.sender.empty()) {
        NALOR_TRACE(trace_, "[Handler] cannot answer message 0x%02X: the sender has no address\n", block.code());
        return;
    }
    sendTo(datagram.sender, block);
}

bool HandlerLink::socketBusyLocked(int socket) const {
    if (enables_[size_t(socket)] == 0) return false;
    return startPending_ || awaiting_[size_t(socket)] || presence_[size_t(socket)].inTest.load() != 0;
}

void HandlerLink::fillResultsLocked(HandlerBlock& block) {
    block.setCode(kHandlerResults);
    block.bytes[HandlerBlock::kReplyOffset] = 0;
    resultsPending_ = false;
    for (int i = 0; i < kHandlerSocketCount; ++i) {
        if (socketBusyLocked(i)) {
            resultsPending_ = true;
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
    std::lock_guard state(stateMutex_);
    mask = 0;
    if (!startPending_) return false;
    startPending_ = false;
    for (int i = 0; i < kHandlerSocketCount; ++i) {
        size_t s = size_t(i);
        if (enables_[s] == 0) continue;
        mask = uint16_t(mask | (1u << i));
        awaiting_[s] = presence_[s].present.load() != 0 && presence_[s].workerBusy.load() == 0;
        // A socket a status query marked while the start waited, and which will not run now.
        if (!awaiting_[s] && results_[s] == kSocketResultInTest) results_[s] = 0;
    }
    return true;
}

bool HandlerLink::socketEnabled(int port) const {
    if (!IsSocket(port)) return false;
    std::lock_guard state(stateMutex_);
    return enables_[size_t(port)] != 0;
}

void HandlerLink::reportResult(int port, int32_t errorCode) {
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
        results_[size_t(port)] = SocketResultOf(errorCode);
        awaiting_[size_t(port)] = false;
        presence_[size_t(port)].inTest = 0;
        if (resultsPending_) return;
        for (int i = 0; i < kHandlerSocketCount; ++i) {
            if (socketBusyLocked(i)) return;
        }
        fillResultsLocked(block);
    }
    sendToHandler(block);
}

bool HandlerLink::resultsPending() const {
    std::lock_guard state(stateMutex_);
    return resultsPending_;
}

uint8_t HandlerLink::socketResult(int port) const {
    if (!IsSocket(port)) return 0;
    std::lock_guard state(stateMutex_);
    return results_[size_t(port)];
}

bool HandlerLink::takeCloseRequest() { return closeRequested_.exchange(false); }

void HandlerLink::forgetHandler() {
    std::lock_guard state(stateMutex_);
    handlerPath_.clear();
}

std::string HandlerLink::handlerAddress() const {
    std::lock_guard state(stateMutex_);
    return handlerPath_;
}

int HandlerLink::sendResults() {
    HandlerBlock block = HandlerBlock::make(kHandlerResults);
    {
        std::lock_guard state(stateMutex_);
        fillResultsLocked(block);
    }
    return sendToHandler(block);
}

int HandlerLink::sendToHandler(const HandlerBlock& block) { return sendWithLookup(block, kLookupPauseMs); }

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
    if (rc == ENOENT || rc == ECONNREFUSED) {
        std::lock_guard state(stateMutex_);
        if (handlerPath_ == peer) handlerPath_.clear();
    }
    return rc;
}

int HandlerLink::sendTo(const std::string& peer, const HandlerBlock& block) {
    int rc;
    {
        std::lock_guard io(ioMutex_);
        if (socket_.isOpen()) {
            rc = socket_.sendTo(peer, block.bytes.data(), block.bytes.size());
        } else {
            UnixSocket unnamed;
            rc = unnamed.openUnbound();
            if (rc == 0) rc = unnamed.sendTo(peer, block.bytes.data(), block.bytes.size());
        }
    }
    if (rc != 0) {
        NALOR_TRACE(trace_, "[Handler] message 0x%02X to %s not sent: %s\n", block.code(), peer.c_str(),
                    SystemErrorText(rc).c_str());
    }
    return rc;
}

void HandlerLink::close() {
    sendWithLookup(HandlerBlock::make(kHandlerClose), kExitLookupPauseMs);
    {
        std::lock_guard io(ioMutex_);
        socket_.close();
    }
    std::lock_guard state(stateMutex_);
    if (handlerPid_ > 0 && ProgramEnded(handlerPid_)) handlerPid_ = -1;
}

}  // namespace nalor
