/*
 * Implements the two test backends declared in FakeScsi.h. ScriptedScsi logs every open, close,
 * ready check and pass-through, then answers from its public script fields: counts of leading
 * failures, a per-transfer failure rule, a fixed status and sense, and a queue of read replies.
 * MemoryDrive plays the drive side of a two-phase exchange. First a signed 512-byte command sector
 * selects an opcode and an address. The next transfer then moves data to or from a map of 512-byte
 * blocks, and a three-code unlock sequence is tracked alongside. Hex turns spaced hex text into
 * bytes for expected values.
 */
#include "FakeScsi.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace nalor::test {

// Each path is logged before the failure check, so openedPaths also lists failed attempts. A
// positive openFailures is used up one per call, and a negative value never fails. Successful
// handles count up from 7, so two opens give 7 and then 8.
OpenResult ScriptedScsi::open(const std::string& path) {
    openedPaths.push_back(path);
    if (openFailures > 0) {
        --openFailures;
        return {kInvalidHandle, openErrno};
    }
    return {nextHandle_++, 0};
}

int ScriptedScsi::close(DeviceHandle handle) {
    closedHandles.push_back(handle);
    // Every handle is logged, invalid ones included, and a negative handle reports EBADF.
    return handle < 0 ? EBADF : 0;
}

// The request is logged first, then the response is filled, and only then is failure decided. A
// failed transfer therefore still appears in transfers and counts toward failNth, but its In
// buffer is left untouched.
int ScriptedScsi::passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) {
    RecordedTransfer t;
    t.handle = handle;
    t.cdb = request.cdb;
    t.cdbLength = request.cdbLength;
    t.direction = request.direction;
    t.length = request.length;
    t.timeoutSeconds = request.timeoutSeconds;
    // Only Out payloads are copied, so In transfers keep an empty out.
    if (request.direction == DataDirection::Out && request.data) t.out.assign(request.data, request.data + request.length);
    transfers.push_back(t);

    response = {};
    response.scsiStatus = replyStatus;
    // Scripted sense longer than the response's sense array is cut to fit it.
    response.senseLength = uint8_t(std::min(replySense.size(), response.sense.size()));
    std::copy_n(replySense.begin(), response.senseLength, response.sense.begin());

    // failNth is compared with the count after this push, so failNth = 1 fails the first transfer
    // and only that one, while failWhen can fail many. Both paths skip the canned read, so a
    // failed In transfer uses up no reply.
    if ((failNth > 0 && int(transfers.size()) == failNth) || (failWhen && failWhen(t))) return failCode;
    if (request.direction == DataDirection::In && request.data) {
        // Zeroing first means a 4-byte reply into a 512-byte request leaves bytes 4..511 zero, and
        // an empty queue yields all zeros. A reply longer than the request is cut at
        // request.length.
        std::memset(request.data, 0, request.length);
        if (!cannedReads.empty()) {
            const Bytes& reply = cannedReads.front();
            std::memcpy(request.data, reply.data(), std::min<size_t>(reply.size(), request.length));
            cannedReads.pop_front();
        }
    }
    return 0;
}

// The check count and the timeout are recorded even for a bad handle. Any negative readyFailures
// fails every call without changing, while a positive value fails that many calls and then
// succeeds.
int ScriptedScsi::testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) {
    ++readyChecks;
    lastReadyTimeout = timeoutSeconds;
    if (handle < 0) return EBADF;
    if (readyFailures < 0) return readyErrno;
    if (readyFailures > 0) {
        --readyFailures;
        return readyErrno;
    }
    return 0;
}

std::string ScriptedScsi::errorText(int) const { return errorMessage; }

// Every transfer must carry the fixed value in CDB bytes 2..5, read big-endian, or it fails with
// EIO. A 512-byte write that starts with the 16-byte signature is a command sector, and any other
// transfer is the data phase of the last accepted command. Opcode 0xEA acts at once, while other
// opcodes wait for exactly one following transfer.
int MemoryDrive::passThrough(DeviceHandle, const ScsiRequest& request, ScsiResponse& response) {
    static constexpr uint8_t kSignature[16] = {0x52, 0x1B, 0x44, 0x1B, 0x44, 0x1B, 0x59, 0x1B,
                                               0x2B, 0x3C, 0x54, 0x1B, 0x52, 0x1B, 0x54, 0x1B};
    response = {};
    if (GetBe32(&request.cdb[2]) != 0x1B48) return EIO;
    // 0x2A is the SCSI WRITE(10) opcode, and any other opcode is treated as a read.
    const bool isWrite = request.cdb[0] == 0x2A;
    if (isWrite && request.length == 512 && std::memcmp(request.data, kSignature, 16) == 0) {
        // Fields come from fixed sector offsets: opcode at byte 25, address little-endian at 16,
        // count at 22 and the parameter at 24.
        Command c{request.data[25], GetLe32(&request.data[16]), GetLe16(&request.data[22]), request.data[24]};
        commands.push_back(c);
        // The command is logged before the hook runs, so a failed command still shows in commands
        // and in count(). It leaves neither a pending phase nor a change to the unlock state.
        if (failCommand && failCommand(c)) return EIO;
        if (c.opcode == 0xEA) {
            static constexpr uint32_t kCodes[3] = {0x00A3C517, 0x004E92D8, 0x00B17F0C};
            // Address 0 locks and resets the sequence. Any other address advances the step only if
            // it equals the next code, and a wrong code restarts from step 0, so the three codes
            // must arrive back to back. Once unlocked, only address 0 clears unlocked_.
            if (c.address == 0) {
                unlocked_ = false;
                unlockStep_ = 0;
            } else {
                unlockStep_ = c.address == kCodes[unlockStep_ % 3] ? unlockStep_ + 1 : 0;
                if (unlockStep_ == 3) unlocked_ = true;
            }
            return 0;
        }
        pending_ = true;
        current_ = c;
        return 0;
    }
    // pending_ is cleared before any data moves, so each command serves exactly one data transfer.
    // A data transfer with no command before it fails.
    if (!pending_) return EIO;
    pending_ = false;
    // The transfer is cut into 512-byte blocks keyed address, address + 512 and so on. A 1024-byte
    // transfer at 0x80000000 touches the keys 0x80000000 and 0x80000200, and n is the remainder
    // for a short last block.
    for (uint32_t off = 0; off < request.length; off += 512) {
        const uint32_t address = current_.address + off;
        const uint32_t n = std::min<uint32_t>(512, request.length - off);
        if (current_.opcode == 0xE1 && isWrite) {
            // Writes while locked are still stored, but they are counted, and the tests expect
            // that count to stay zero.
            if (!unlocked_) ++writesWhileLocked;
            auto& block = memory[address];
            // A short write replaces the whole stored block, with zeros after the data.
            block.fill(0);
            std::memcpy(block.data(), request.data + off, n);
        } else if (current_.opcode == 0xED && !isWrite) {
            std::array<uint8_t, 512> block{};
            if (auto it = memory.find(address); it != memory.end()) block = it->second;
            // Only the returned copy is altered, so the stored block stays intact. The offset
            // wraps modulo 512.
            if (corrupt && corruptAddress == address) block[corruptOffset % 512] ^= 0x5A;
            std::memcpy(request.data + off, block.data(), n);
        } else {
            // The direction is the same for every block, so a wrong opcode or direction fails on
            // the first block, before anything moves.
            return EIO;
        }
    }
    return 0;
}

size_t MemoryDrive::count(uint8_t opcode) const {
    return size_t(std::count_if(commands.begin(), commands.end(), [&](const Command& c) { return c.opcode == opcode; }));
}

// Each whitespace-separated token is parsed in base 16 and narrowed to a byte, so "1FF" becomes
// 0xFF. std::stoul throws on a token that is not hex.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string token;
    while (in >> token) out.push_back(uint8_t(std::stoul(token, nullptr, 16)));
    return out;
}

}  // namespace nalor::test
