#pragma once
// Test backends: a scripted one that records every request, and a controller-memory drive that
// decodes plain command sectors itself and serves written memory back.
#include <array>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/ScsiBackend.h"
#include "platform/Trace.h"
#include "llf/PortSlot.h"
#include "transport/Transport.h"

namespace nalor::test {

using Bytes = std::vector<uint8_t>;

struct RecordedTransfer {
    DeviceHandle handle = kInvalidHandle;
    std::array<uint8_t, 16> cdb{};
    uint8_t cdbLength = 0;
    DataDirection direction = DataDirection::None;
    uint32_t length = 0;
    uint32_t timeoutSeconds = 0;
    Bytes out;  // the data sent, for Out transfers

    uint32_t lba() const { return GetBe32(&cdb[2]); }
    uint16_t cdbSectors() const { return GetBe16(&cdb[7]); }
    bool isRead() const { return direction == DataDirection::In; }
    Bytes cdb10() const { return Bytes(cdb.begin(), cdb.begin() + 10); }
};

class ScriptedScsi : public ScsiBackend {
public:
    // Pass-through script.
    int failNth = 0;  // 1-based index of the pass-through that fails; 0 = none
    std::function<bool(const RecordedTransfer&)> failWhen;  // every matching pass-through fails
    int failCode = EIO;
    std::deque<Bytes> cannedReads;  // served to In transfers in order; then zeros
    uint8_t replyStatus = kScsiStatusGood;
    Bytes replySense;

    // Device script.
    int openFailures = 0;   // the first n opens fail with openErrno
    int openErrno = ENOENT;
    int readyFailures = 0;  // the first n ready checks fail; -1 = never ready
    int readyErrno = EBUSY;
    std::string errorMessage = "Simulated failure";

    // Records.
    std::vector<RecordedTransfer> transfers;
    std::vector<std::string> openedPaths;
    std::vector<DeviceHandle> closedHandles;
    int readyChecks = 0;
    uint32_t lastReadyTimeout = 0;

    OpenResult open(const std::string& path) override;
    int close(DeviceHandle handle) override;
    int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) override;
    int testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) override;
    std::string errorText(int osError) const override;

private:
    int nextHandle_ = 7;
};

// Answers plain vendor commands from the drive's side: VCMD unlock/lock, 0xE1 writes and 0xED
// reads of 512-byte blocks. Unwritten memory reads as zeros.
class MemoryDrive : public ScsiBackend {
public:
    struct Command {
        uint8_t opcode;
        uint32_t address;
        uint16_t count;
        uint8_t paramA;
    };

    std::map<uint32_t, std::array<uint8_t, 512>> memory;
    std::vector<Command> commands;
    int writesWhileLocked = 0;
    // Flips one byte of what reads return at corruptAddress + corruptOffset.
    bool corrupt = false;
    uint32_t corruptAddress = 0;
    uint32_t corruptOffset = 0;
    // Fails the phase 1 of the matching command.
    std::function<bool(const Command&)> failCommand;

    OpenResult open(const std::string&) override { return {3, 0}; }
    int close(DeviceHandle) override { return 0; }
    int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) override;
    int testUnitReady(DeviceHandle, uint32_t) override { return 0; }
    std::string errorText(int) const override { return "Simulated failure"; }

    size_t count(uint8_t opcode) const;

private:
    bool pending_ = false;
    Command current_{};
    int unlockStep_ = 0;
    bool unlocked_ = false;
};

// One transport with fakes around a backend.
template <typename Backend>
struct Rig {
    Backend scsi;
    CaptureTrace trace;
    FakeClock clock{1000};
    ControllerState controller;
    Transport transport{scsi, trace, clock, controller};
    PortSlot slot = MakeInitialSlot(0);

    Rig() { slot.deviceHandle = 5; }
    // The trace records that begin with text.
    std::vector<std::string> tracesStartingWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& r : trace.records())
            if (r.text.rfind(text, 0) == 0) found.push_back(r.text);
        return found;
    }
};

Bytes Hex(const std::string& text);  // "52 1B 44" -> bytes

}  // namespace nalor::test
