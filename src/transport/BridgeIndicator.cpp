/*
 * Builds the 16-byte vendor CDBs the bridge accepts and drives the indicator LED line by
 * read-modify-write of two bridge registers. Every access goes through SendBridgeCdb, which sends
 * with a 5 s time-out and turns a non-GOOD status into kBridgeRefused, so callers see 0, an OS
 * error or the refusal. IndicatorSetup probes the bridge, clears both pin bits in the function
 * register and sets them in the line register. IndicatorControl and IndicatorPulse touch only the
 * line register.
 */
#include "transport/BridgeIndicator.h"

#include <algorithm>

#include "platform/Bytes.h"
#include "transport/BridgeCommand.h"
#include "transport/BridgeVendorSignature.h"

namespace nalor {
namespace {

// Returns 0 only when the pass-through succeeded and the status is GOOD; a CHECK CONDITION becomes
// kBridgeRefused (-2).
int SendBridgeCdb(Transport& transport, DeviceHandle handle, const BridgeCdb& cdb, DataDirection direction,
                  uint8_t* data, uint32_t length) {
    ScsiRequest request;
    request.cdb = cdb;
    request.cdbLength = uint8_t(cdb.size());
    request.direction = direction;
    request.data = data;
    request.length = length;
    request.timeoutSeconds = kIndicatorTimeoutSec;
    uint8_t status = 0;
    const int rc = BridgeCommand(transport, handle, request, status);
    if (rc != 0) return rc;
    return status == kScsiStatusGood ? 0 : kBridgeRefused;
}

// Sets or clears only the given bit: WithBit(0x900, 0x100, false) gives 0x800.
uint32_t WithBit(uint32_t value, uint32_t bit, bool set) { return set ? (value | bit) : (value & ~bit); }

}  // namespace

BridgeCdb BuildBridgeProbeCdb() {
    BridgeCdb cdb{};
    // Bytes 0 and 1 are the probe opcode pair, bytes 2 to 12 the 11-byte signature and byte 13 is
    // 1. Bytes 14 and 15 stay zero from the value-initialisation.
    cdb[0] = 0xEF;
    cdb[1] = 0x46;
    std::copy(kBridgeVendorSignature.begin(), kBridgeVendorSignature.end(), cdb.begin() + 2);
    cdb[13] = 0x01;
    return cdb;
}

BridgeCdb BuildBridgeRegisterCdb(uint8_t opcode, uint32_t address) {
    BridgeCdb cdb{};
    cdb[0] = opcode;
    // Layout: opcode, 0x01, the big-endian address in bytes 2 to 5, a zero byte 6, a big-endian
    // length 4 in bytes 7 and 8 matching the 4-byte data phase, then the 4-byte signature in bytes
    // 9 to 12.
    cdb[1] = 0x01;
    PutBe32(&cdb[2], address);
    cdb[6] = 0x00;
    PutBe16(&cdb[7], 4);
    std::copy(kBridgeRegisterSignature.begin(), kBridgeRegisterSignature.end(), cdb.begin() + 9);
    return cdb;
}

int BridgeProbe(Transport& transport, DeviceHandle handle) {
    return SendBridgeCdb(transport, handle, BuildBridgeProbeCdb(), DataDirection::None, nullptr, 0);
}

int BridgeReadRegister(Transport& transport, DeviceHandle handle, uint32_t address, uint32_t& value) {
    uint8_t data[4] = {};
    const int rc = SendBridgeCdb(transport, handle, BuildBridgeRegisterCdb(kBridgeRegisterRead, address),
                                 DataDirection::In, data, sizeof data);
    // The register value comes back little-endian, though the address went big-endian; value is
    // left untouched on any failure.
    if (rc == 0) value = GetLe32(data);
    return rc;
}

int BridgeWriteRegister(Transport& transport, DeviceHandle handle, uint32_t address, uint32_t value) {
    uint8_t data[4];
    PutLe32(data, value);
    return SendBridgeCdb(transport, handle, BuildBridgeRegisterCdb(kBridgeRegisterWrite, address),
                         DataDirection::Out, data, sizeof data);
}

int IndicatorSetup(Transport& transport, DeviceHandle handle) {
    constexpr uint32_t kPinBits = kIndicatorEnableBit | kIndicatorLevelBit;
    if (BridgeProbe(transport, handle) != 0) return kIndicatorNoBridge;
    uint32_t value = 0;
    // Each step maps its failure to its own code, so a missing bridge (1), a failed read (2) and a
    // failed write (3) stay apart; writes already done are not undone.
    if (BridgeReadRegister(transport, handle, kIndicatorFunctionRegister, value) != 0) return kIndicatorReadFailed;
    if (BridgeWriteRegister(transport, handle, kIndicatorFunctionRegister, value & ~kPinBits) != 0)
        return kIndicatorWriteFailed;
    if (BridgeReadRegister(transport, handle, kIndicatorFunctionRegister, value) != 0) return kIndicatorReadFailed;
    if (BridgeReadRegister(transport, handle, kIndicatorLineRegister, value) != 0) return kIndicatorReadFailed;
    // Both bits are set here, so the line ends enabled and high; for example, a read of 0x0 is
    // written back as 0x900.
    if (BridgeWriteRegister(transport, handle, kIndicatorLineRegister, value | kPinBits) != 0)
        return kIndicatorWriteFailed;
    return kIndicatorOk;
}

int IndicatorControl(Transport& transport, DeviceHandle handle, int on, int enable) {
    uint32_t value = 0;
    if (BridgeReadRegister(transport, handle, kIndicatorLineRegister, value) != 0) return kIndicatorReadFailed;
    // enable must be exactly 1 to set the enable bit, while any non-zero on sets the level; on 2
    // with enable 2 writes the level set and the enable cleared.
    value = WithBit(value, kIndicatorEnableBit, enable == 1);
    value = WithBit(value, kIndicatorLevelBit, on != 0);
    if (BridgeWriteRegister(transport, handle, kIndicatorLineRegister, value) != 0) return kIndicatorWriteFailed;
    return kIndicatorOk;
}

int IndicatorPulse(Transport& transport, DeviceHandle handle, int value) {
    uint32_t line = 0;
    if (BridgeReadRegister(transport, handle, kIndicatorLineRegister, line) != 0) return kIndicatorReadFailed;
    line = WithBit(line, kIndicatorEnableBit, value == 1);
    // The level is always cleared, so the line goes low; for any value other than 1 the function
    // returns here with the enable bit cleared as well.
    line &= ~kIndicatorLevelBit;
    if (BridgeWriteRegister(transport, handle, kIndicatorLineRegister, line) != 0) return kIndicatorWriteFailed;
    if (value != 1) return kIndicatorOk;
    // Only value 1 finishes the pulse: after 500 ms the same word is rewritten with the level bit
    // set, leaving the line enabled and high.
    transport.clock.sleepMs(kIndicatorPulseMs);
    if (BridgeWriteRegister(transport, handle, kIndicatorLineRegister, line | kIndicatorLevelBit) != 0)
        return kIndicatorWriteFailed;
    return kIndicatorOk;
}

}  // namespace nalor
