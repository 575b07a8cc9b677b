/*
 * Implements the bridge that owns every 10-byte CDB starting with four 0xEE bytes. It serves
 * identity reads from a fixed page and acknowledges page writes. It keeps an armed flag for the
 * reset page.
 */
#include "sim/SimBridgeGl3310.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nalor::sim {
namespace {

constexpr uint8_t kPrefix = 0xEE;
constexpr uint8_t kReadIdentity = 0x01;
constexpr uint8_t kWritePage = 0xEF;
constexpr uint8_t kResetPage = 0x2B;

SimBridgeReply Taken(SimStatus status, uint32_t moved = 0) {
    SimBridgeReply reply;
    reply.taken = true;
    reply.status = status;
    reply.moved = moved;
    return reply;
}

}  // namespace

SimGl3310Bridge::SimGl3310Bridge() {
    static constexpr char kIdentity[] = "GL3310 USB 3.0 to SATA bridge, firmware 09.05";
    // The text is copied without its terminator; the rest of the page stays zero from identity_'s
    // initializer.
    std::memcpy(identity_.data(), kIdentity, sizeof kIdentity - 1);
}

SimBridgeReply SimGl3310Bridge::handle(const ScsiRequest& request) {
    const auto& cdb = request.cdb;
    if (request.cdbLength != 10 || cdb[0] != kPrefix || cdb[1] != kPrefix || cdb[2] != kPrefix ||
        cdb[3] != kPrefix) {
        return {};
    }
    if (cdb[4] == kReadIdentity) {
        if (request.direction != DataDirection::In || request.data == nullptr || request.length == 0) {
            return Taken(SimStatus::Error(EINVAL));
        }
        const uint32_t n = std::min<uint32_t>(request.length, uint32_t(identity_.size()));
        // The whole buffer is cleared first, so a request longer than 512 bytes gets zeros past
        // the page, and moved counts only the copied bytes.
        std::memset(request.data, 0, request.length);
        std::memcpy(request.data, identity_.data(), n);
        return Taken(SimStatus::Good(), n);
    }
    if (cdb[4] == kWritePage && cdb[8] == 0x01) return writePage(cdb[7], request);
    // Any other EE-prefixed command is refused here and never reaches the drive.
    return Taken(SimStatus::Check(kSenseIllegalRequest, kAscInvalidFieldInCdb));
}

SimBridgeReply SimGl3310Bridge::writePage(uint8_t page, const ScsiRequest& request) {
    if (request.direction != DataDirection::Out || request.data == nullptr || request.length == 0) {
        return Taken(SimStatus::Error(EINVAL));
    }
    SimBridgeReply reply = Taken(SimStatus::Good(), std::min<uint32_t>(request.length, 512));
    if (page == kResetPage) {
        const uint8_t control = request.data[0];
        // Each reset-page write arms the flag only if its first byte is 0x00. So 00,30 resets;
        // 00,00,30 resets; 30,30 does not. Writes to other pages leave the flag alone.
        reply.resetDrive = resetArmed_ && control == 0x30;
        resetArmed_ = control == 0x00;
    }
    return reply;
}

}  // namespace nalor::sim
