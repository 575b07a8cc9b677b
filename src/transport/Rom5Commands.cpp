/*
 * Sends the ROM-5 vendor commands. For each one, Rom5Key reads the knock blocks to get a fresh
 * session key, and the command sector is built, scrambled with that key and written to the command
 * block. The data phase then moves the caller's buffer as given. Rom5Command is the one shared
 * path; the public functions only fill a Rom5Request and pick traces, and the firmware-info read
 * hands its reply to FinishFirmwareInfoRead.
 */
#include "transport/Rom5Commands.h"

#include "platform/Bytes.h"
#include "transport/CommandSector.h"
#include "transport/MemoryCommands.h"
#include "transport/Opcodes.h"
#include "transport/Rom5Scrambler.h"
#include "transport/VendorCommand.h"

namespace nalor {
namespace {

// Both memory commands write only this line, the read included: the log texts stay as they are.
constexpr CommandTraces kSramTraces{"\nExecute 1st SCSI to wrap SMART Write Memory Sram OK!!\n", nullptr, nullptr,
                                    nullptr};

// Unlike VendorRequest, it has no parameters B to D, no timeout and no data-phase flag, because
// every command here has a data phase at the default timeout.
struct Rom5Request {
    uint8_t opcode;
    uint32_t address;
    uint16_t count;
    uint8_t paramA;
    uint8_t* data;
    uint32_t length;
    int direction;
};

int Rom5Command(Transport& transport, DeviceHandle handle, const Rom5Request& request,
                const CommandTraces& traces) {
    // Checked first, so a buffer that cannot be sent costs no knock reads and no command sector.
    if (!DataPhaseFits(transport, request.data, request.length)) return -1;
    uint16_t key = 0;
    if (int rc = Rom5Key(transport, handle, key)) return rc;
    CommandSector sector;
    BuildCommandSector(sector, request.address, request.count, request.paramA, request.opcode);
    ScrambleSector(sector, key);
    int rc = ScsiTransferAt(transport, handle, kCommandLba, sector.data(), uint32_t(sector.size()), kScsiWrite,
                            kDefaultTimeoutSec);
    if (rc != 0) {
        TraceCommandText(transport, traces.phase1Failed);
        return rc;
    }
    TraceCommandText(transport, traces.phase1Ok);
    rc = ScsiTransferAt(transport, handle, kCommandLba, request.data, request.length, request.direction,
                        kDefaultTimeoutSec);
    TraceCommandText(transport, rc == 0 ? traces.phase2Ok : traces.phase2Failed);
    return rc;
}

}  // namespace

int Rom5Key(Transport& transport, DeviceHandle handle, uint16_t& key) {
    SectorBuffer reply{};
    // All five reads share one buffer, so only the last reply supplies the key word; the first
    // failing read ends the sequence with its error.
    for (uint32_t lba : kRom5KnockLbas) {
        if (int rc = ScsiTransferAt(transport, handle, lba, reply.data(), uint32_t(reply.size()), kScsiRead,
                                    kDefaultTimeoutSec)) {
            NALOR_TRACE(transport.trace, "\nExecute 2nd SCSI to wrap SMART Read Memory Dram Failed!!\n");
            return rc;
        }
    }
    const uint32_t word = GetLe32(reply.data());
    // Zero and values above 16 bits are refused with 1: a word of 0x00012345 fails, and 0x1234
    // becomes the key.
    if (word == 0 || word > 0xFFFF) {
        NALOR_TRACE(transport.trace, "\n[ROM5] Session key 0x%X out of range!!\n", word);
        return 1;
    }
    key = uint16_t(word);
    return 0;
}

// The count field is len in sectors rounded up, so 600 bytes send count 2.
int Rom5WriteMemorySram(Transport& transport, DeviceHandle handle, uint32_t address, const uint8_t* data,
                        uint32_t len, uint8_t paramA) {
    // Out-direction data is only read by the backend.
    const Rom5Request request{kOpWriteMemorySram, address, SectorsFor(len), paramA, const_cast<uint8_t*>(data), len,
                              kScsiWrite};
    return Rom5Command(transport, handle, request, kSramTraces);
}

int Rom5ReadMemorySram(Transport& transport, DeviceHandle handle, uint32_t address, uint8_t* data, uint32_t len,
                       uint8_t paramA) {
    const Rom5Request request{kOpReadMemorySram, address, SectorsFor(len), paramA, data, len, kScsiRead};
    return Rom5Command(transport, handle, request, kSramTraces);
}

int Rom5ReadFirmwareVersion(Transport& transport, DeviceHandle handle, uint8_t mode, uint32_t& out) {
    out = 0;
    SectorBuffer reply{};
    const Rom5Request request{kOpReadFirmwareInfo, 0, 1, mode, reply.data(), uint32_t(reply.size()), kScsiRead};
    const int rc = Rom5Command(transport, handle, request, kFirmwareInfoTraces);
    return FinishFirmwareInfoRead(transport, rc, mode, reply, out);
}

}  // namespace nalor
