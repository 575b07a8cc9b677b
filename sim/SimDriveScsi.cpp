// The drive's SCSI front: decodes the CDB of a pass-through request and hands whole sectors to
// the controller.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Bytes.h"
#include "sim/SimDrive.h"

namespace nalor::sim {
namespace {

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kAscNotReady = 0x04;

// Fixed-format sense: byte 7 is the additional length, so 8 + 10 gives the 18 bytes reported. The
// key goes in byte 2, and the ASC and ASCQ go in bytes 12 and 13.
void SetSense(ScsiResponse& response, const SimStatus& status) {
    response.scsiStatus = kScsiStatusCheckCondition;
    response.sense.fill(0);
    response.sense[0] = 0x70;  // fixed format, current error
    response.sense[2] = status.senseKey;
    response.sense[7] = 10;
    response.sense[12] = status.asc;
    response.sense[13] = status.ascq;
    response.senseLength = 18;
}

}  // namespace

// Three injected transport faults are checked: a per-opcode bitmap, a list of transfer ordinals
// and a random rate. counters_.transfers is already incremented here, so ordinal 1 is the first
// request. The rate is drawn only when it is positive.
int SimDrive::transferFault(uint8_t cdbOpcode) {
    const SimFaultPlan& faults = profile_.faults;
    bool fail = faults.failCdb.test(cdbOpcode);
    for (uint64_t n : faults.failTransfers) fail = fail || n == counters_.transfers;
    if (faults.failRate > 0.0 && faultRandom_.unit() < faults.failRate) fail = true;
    return fail ? EIO : 0;
}

// Only READ(10) and WRITE(10) that reach the drive are counted. Incrementing first makes the first
// such transfer number 1 in checkTransfers.
bool SimDrive::checkAtThisTransfer() {
    ++readWrites_;
    const std::vector<uint64_t>& at = profile_.faults.checkTransfers;
    return std::find(at.begin(), at.end(), readWrites_) != at.end();
}

// moved is zeroed up front, so every early return reports no data. A zero block count succeeds
// even with no buffer; otherwise the direction must match the opcode and a non-empty buffer must
// be given.
SimStatus SimDrive::readWrite(const ScsiRequest& request, uint32_t& moved) {
    const bool isWrite = request.cdb[0] == kWrite10;
    const uint64_t lba = GetBe32(&request.cdb[2]);
    const uint32_t count = GetBe16(&request.cdb[7]);
    moved = 0;
    if (request.cdbLength < 10) return SimStatus::Check(kSenseIllegalRequest, kAscInvalidFieldInCdb);
    if (count == 0) return SimStatus::Good();
    const DataDirection wanted = isWrite ? DataDirection::Out : DataDirection::In;
    if (request.direction != wanted || request.data == nullptr || request.length == 0) {
        return SimStatus::Error(EINVAL);
    }
    SimStatus range = checkRange(lba, count);
    if (!range.good()) return range;

    // With count 2 the request covers 1024 bytes. A 700-byte write is copied into scratch_ and
    // padded with 324 zeros, and a 700-byte read gets the first 700 bytes back from scratch_. A
    // host buffer of 1024 bytes or more is used directly, and moved is 1024.
    const size_t bytes = size_t(count) * kSectorSize;
    moved = uint32_t(std::min<size_t>(bytes, request.length));
    // The host's buffer is used in place when it holds whole sectors; otherwise a short write
    // is padded with zeros and a short read gets only what fits.
    uint8_t* sectors = request.data;
    if (request.length < bytes) {
        if (scratch_.size() < bytes) scratch_.resize(bytes);
        sectors = scratch_.data();
        if (isWrite) {
            std::memcpy(sectors, request.data, moved);
            std::memset(sectors + moved, 0, bytes - moved);
        }
    }
    SimStatus status = isWrite ? controller_.write(lba, count, sectors) : controller_.read(lba, count, sectors);
    if (!isWrite && sectors != request.data && status.osError == 0) std::memcpy(request.data, sectors, moved);
    if (status.osError != 0) moved = 0;
    return status;
}

// Every request is counted, even ones that later fail. Precedence runs: a pulled drive, then
// injected faults, then the bridge (which sees each surviving request first), then the away state,
// then the opcode.
int SimDrive::execute(const ScsiRequest& request, ScsiResponse& response) {
    std::lock_guard lock(mutex_);
    response = ScsiResponse{};
    const uint8_t opcode = request.cdb[0];
    ++counters_.transfers;
    ++counters_.perCdbOpcode[opcode];

    const uint64_t disappearAfter = profile_.faults.disappearAfter;
    // Once transfers exceeds disappearAfter the drive is gone for good. With 3, requests 1 to 3
    // run, and the fourth and every later one return ENODEV; openCheck and readyCheck fail from
    // then on too.
    if (gone_ || (disappearAfter != 0 && counters_.transfers > disappearAfter)) {
        gone_ = true;
        ++counters_.failedTransfers;
        return ENODEV;
    }
    if (int error = transferFault(opcode); error != 0) {
        ++counters_.failedTransfers;
        // A READ or WRITE failed here still reports the CDB's LBA to the controller as a lost
        // transfer.
        if (opcode == kRead10 || opcode == kWrite10) controller_.transferLost(GetBe32(&request.cdb[2]));
        return error;
    }

    SimStatus status;
    uint32_t moved = 0;
    const SimBridgeReply bridged = bridge_ ? bridge_->handle(request) : SimBridgeReply{};
    if (bridged.taken) {
        status = bridged.status;
        moved = bridged.moved;
        if (bridged.resetDrive) bridgeResetLocked();
    } else if (away_ && opcode != kTestUnitReady) {
        status = SimStatus::Error(ENODEV);
    } else if (opcode == kTestUnitReady) {
        uint8_t senseKey = 0;
        if (int error = readyCheckLocked(senseKey); error != 0) {
            status = SimStatus::Error(error);
        } else if (senseKey != kSenseNoSense) {
            status = SimStatus::Check(senseKey, kAscNotReady);
        }
    } else if (opcode == kRead10 || opcode == kWrite10) {
        if (checkAtThisTransfer()) {
            // Refused before the data phase: nothing moves, and the controller drops a vendor
            // command that was waiting for this transfer.
            const SimFaultPlan& f = profile_.faults;
            status = SimStatus::Check(f.checkKey, f.checkAsc, f.checkAscq);
            controller_.transferLost(GetBe32(&request.cdb[2]));
        } else {
            status = readWrite(request, moved);
        }
    } else {
        status = SimStatus::Check(kSenseIllegalRequest, kAscInvalidOpcode);
    }
    if (status.osError != 0) {
        ++counters_.failedTransfers;
        return status.osError;
    }
    // The residual is the part of the host buffer not moved, so a TEST UNIT READY or a refused
    // command reports the whole length.
    response.residual = int32_t(request.length - moved);
    if (status.checkCondition()) {
        ++counters_.checkConditions;
        SetSense(response, status);
    }
    return 0;
}

}  // namespace nalor::sim
