/*
 * Reads and writes controller SRAM words and 512-byte blocks, and collects a firmware mailbox
 * result. Writes go through UnlockedWrite, which wraps one SRAM write between VcmdUnlock and
 * VcmdLock and stops at the first failing step. Reads are sent without unlocking. FirmwareResult
 * polls mailbox word 0 until the firmware clears it, then reads word 3 as the result.
 */
#include "transport/FirmwareMemory.h"

#include <cstdio>

#include "platform/Bytes.h"
#include "transport/MemoryCommands.h"
#include "transport/VendorMode.h"

namespace nalor {
namespace {

constexpr uint8_t kDwordMode = 0;
constexpr uint8_t kBlockMode = 1;

const char* OkOr(int rc, const char* ok, const char* failed) { return rc == 0 ? ok : failed; }

// Unlock, write, lock with the trace lines that carry prefix; 0 or 2. failedStep is 0 when
// the unlock failed, 1 for the write, 2 for the lock.
int UnlockedWrite(Transport& transport, DriveLink& link, uint32_t address, const SectorBuffer& block, uint8_t mode,
                  const char* prefix, int& failedStep) {
    const DeviceHandle handle = link.deviceHandle;
    int rc = VcmdUnlock(transport, handle);
    NALOR_TRACE(transport.trace, "%s Unlock VCMD before write %s", prefix, OkOr(rc, "OK!!\n\n", "Failed!!\n\n"));
    // Each failure returns at once, so no later step of the unlock, write, lock sequence is
    // attempted.
    if (rc != 0) {
        failedStep = 0;
        return kFwTransportFailed;
    }
    rc = WriteMemorySram(transport, handle, address, block.data(), uint32_t(block.size()), mode);
    NALOR_TRACE(transport.trace, "%s Write FW RAM %s", prefix, OkOr(rc, "OK!!\n", "Failed!!\n"));
    if (rc != 0) {
        failedStep = 1;
        return kFwTransportFailed;
    }
    rc = VcmdLock(transport, handle);
    NALOR_TRACE(transport.trace, "%s Lock VCMD %s", prefix, OkOr(rc, "OK ", "Failed "));
    if (rc != 0) {
        failedStep = 2;
        return kFwTransportFailed;
    }
    return kFwOk;
}

}  // namespace

int WriteFwDword(Transport& transport, DriveLink& link, uint32_t address, uint32_t value) {
    // The prefix is formatted only while tracing is on; otherwise it stays an empty string.
    char prefix[64] = "";
    if (transport.trace.enabled())
        std::snprintf(prefix, sizeof prefix, "[Write FW addr=%x, value=%x] ==> ", address, value);
    SectorBuffer block{};
    // The value goes little-endian into the first four bytes of an otherwise zero block;
    // 0x12345678 becomes 78 56 34 12.
    PutLe32(block.data(), value);
    int failedStep = 0;
    return UnlockedWrite(transport, link, address, block, kDwordMode, prefix, failedStep);
}

int WriteFwBlock(Transport& transport, DriveLink& link, uint32_t address, const SectorBuffer& block,
                 int32_t& failureCode) {
    int failedStep = 0;
    const int rc = UnlockedWrite(transport, link, address, block, kBlockMode, "", failedStep);
    if (rc != kFwOk && failedStep > 0) failureCode = kFwSlotError;
    return rc;
}

int ReadFwDword(Transport& transport, DriveLink& link, uint32_t address, uint32_t& out) {
    SectorBuffer block{};
    if (ReadMemorySram(transport, link.deviceHandle, address, block.data(), uint32_t(block.size()), kDwordMode) != 0)
        return kFwTransportFailed;
    // Only the first four bytes of the returned block are used, read as a little-endian word.
    out = GetLe32(block.data());
    return kFwOk;
}

int ReadFwBlock(Transport& transport, DriveLink& link, uint32_t address, SectorBuffer& out) {
    if (ReadMemorySram(transport, link.deviceHandle, address, out.data(), uint32_t(out.size()), kBlockMode) != 0)
        return kFwTransportFailed;
    return kFwOk;
}

int FirmwareResult(Transport& transport, DriveLink& link, uint32_t& out) {
    const Mailbox mailbox = transport.controller.mailbox();
    // The result starts as busy, so three non-zero reads of word 0 end with -3, and a failed read
    // ends the loop with 2.
    int result = kFwBusy;
    for (int poll = 0; poll < kFirmwareResultPolls; ++poll) {
        uint32_t command = 0;
        // The mailbox was fetched once before the loop, so every poll reads the same addresses.
        if (ReadFwDword(transport, link, mailbox.word(0), command) != kFwOk) {
            result = kFwTransportFailed;
            break;
        }
        if (command == 0) {
            // The read status of word 3 becomes the return value, so a failure there returns 2 and
            // leaves out unchanged.
            result = ReadFwDword(transport, link, mailbox.word(3), out);
            break;
        }
    }
    return result;
}

}  // namespace nalor
