/*
 * Implements the bridge reached by signed vendor CDBs. handle claims 16-byte CDBs by their opcode
 * pair, checks signature and framing, then runs a probe, a register read or a register write on
 * two 32-bit registers. A write to the line register can set resetDrive. Unclaimed CDBs go back
 * untaken to the drive.
 */
#include "sim/SimBridgeGeneric.h"

#include <cerrno>
#include <cstring>

#include "platform/Bytes.h"

namespace nalor::sim {
namespace {

// The bridge firmware's signature, as this bridge checks it.
constexpr uint8_t kSignature[11] = {'N', 'A', 'L', 'O', 'R', 'B', 'R', 'I', 'D', 'G', 'E'};
// Register CDBs carry only the signature's last four bytes, which start at index 11 - 4 = 7.
constexpr size_t kShortSignatureAt = sizeof kSignature - 4;

constexpr uint8_t kProbe0 = 0xEF, kProbe1 = 0x46;
constexpr uint8_t kRegisterRead = 0xE3, kRegisterWrite = 0xE4;
constexpr uint32_t kPinBits = (1u << 8) | (1u << 11);
constexpr uint32_t kOutputEnable = 1u << 8;
constexpr uint32_t kLevel = 1u << 11;

SimBridgeReply Taken(SimStatus status, uint32_t moved = 0) {
    SimBridgeReply reply;
    reply.taken = true;
    reply.status = status;
    reply.moved = moved;
    return reply;
}

SimBridgeReply Refused() { return Taken(SimStatus::Check(kSenseIllegalRequest, kAscInvalidFieldInCdb)); }

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

uint32_t* SimGenericBridge::registerAt(uint32_t address) {
    if (address == kSimIndicatorFunction) return &function_;
    if (address == kSimIndicatorLine) return &line_;
    return nullptr;
}

SimBridgeReply SimGenericBridge::handle(const ScsiRequest& request) {
    const uint8_t* cdb = request.cdb.data();
    // Only the opcode pair decides ownership. A CDB that matches it but fails the later checks is
    // still taken and refused, and never reaches the drive.
    const bool ours = request.cdbLength == 16 &&
                      ((cdb[0] == kProbe0 && cdb[1] == kProbe1) ||
                       ((cdb[0] == kRegisterRead || cdb[0] == kRegisterWrite) && cdb[1] == 0x01));
    if (!ours) return {};
    if (cdb[0] == kProbe0) {
        const bool good = std::memcmp(cdb + 2, kSignature, sizeof kSignature) == 0 && cdb[13] == 0x01 &&
                          AllZero(cdb + 14, 2) && request.length == 0;
        return good ? Taken(SimStatus::Good()) : Refused();
    }
    // Byte 6 must be 0 and the big-endian length at bytes 7-8 must be 4, since every register
    // access moves exactly one 32-bit value.
    const bool good = cdb[6] == 0 && GetBe16(cdb + 7) == 4 &&
                      std::memcmp(cdb + 9, kSignature + kShortSignatureAt, 4) == 0 && AllZero(cdb + 13, 3);
    if (!good) return Refused();
    const uint32_t address = GetBe32(cdb + 2);
    return cdb[0] == kRegisterRead ? registerRead(address, request) : registerWrite(address, request);
}

SimBridgeReply SimGenericBridge::registerRead(uint32_t address, const ScsiRequest& request) {
    // A wrong direction or a missing or short buffer yields an errno error rather than ILLEGAL
    // REQUEST; only an unknown register gets sense data.
    if (request.direction != DataDirection::In || request.data == nullptr || request.length < 4) {
        return Taken(SimStatus::Error(EINVAL));
    }
    const uint32_t* reg = registerAt(address);
    if (reg == nullptr) return Refused();
    PutLe32(request.data, *reg);
    return Taken(SimStatus::Good(), 4);
}

SimBridgeReply SimGenericBridge::registerWrite(uint32_t address, const ScsiRequest& request) {
    if (request.direction != DataDirection::Out || request.data == nullptr || request.length < 4) {
        return Taken(SimStatus::Error(EINVAL));
    }
    uint32_t* reg = registerAt(address);
    if (reg == nullptr) return Refused();
    const uint32_t before = *reg;
    *reg = GetLe32(request.data);
    SimBridgeReply reply = Taken(SimStatus::Good(), 4);
    // Power comes back on a rising level of a line that was already being driven low.
    const bool wasDrivenLow = (before & (kOutputEnable | kLevel)) == kOutputEnable;
    const bool drivenHigh = (line_ & (kOutputEnable | kLevel)) == (kOutputEnable | kLevel);
    reply.resetDrive = reg == &line_ && (function_ & kPinBits) == 0 && wasDrivenLow && drivenHigh;
    return reply;
}

}  // namespace nalor::sim
