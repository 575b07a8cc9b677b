/*
 * Builds each memory and information command as one VendorRequest with a data phase of len bytes
 * and parameter A, sent through VendorCommand with its trace texts. The SRAM commands switch to
 * the ROM-5 variants when the station's identified ROM is ROM B, while the DRAM commands and
 * ReadFlashId always use the plain framing; both framings of the 0xEB read end in
 * FinishFirmwareInfoRead.
 */
#include "transport/MemoryCommands.h"

#include "platform/Bytes.h"
#include "transport/Opcodes.h"
#include "transport/Rom5Commands.h"

namespace nalor {
namespace {

constexpr CommandTraces kWriteDramTraces = NALOR_COMMAND_TRACES("Write Memory Dram");
constexpr CommandTraces kReadDramTraces = NALOR_COMMAND_TRACES("Read Memory Dram");
// Only the first trace slot is set for this command.
constexpr CommandTraces kWriteSramTraces{"\nExecute 1st SCSI to wrap SMART Write Memory Sram OK!!\n", nullptr,
                                         nullptr, nullptr};
constexpr CommandTraces kReadSramTraces = NALOR_COMMAND_TRACES("Read Memory Sram");
constexpr CommandTraces kReadIdTraces = NALOR_COMMAND_TRACES("Read ID");

// Out-direction data is only read by the backend.
VendorRequest MemoryRequest(uint8_t opcode, uint32_t address, const uint8_t* data, uint32_t len, uint8_t paramA,
                            int direction) {
    VendorRequest r;
    r.opcode = opcode;
    r.address = address;
    r.count = SectorsFor(len);
    r.paramA = paramA;
    r.dataPhase = true;
    r.data = const_cast<uint8_t*>(data);
    r.length = len;
    r.direction = direction;
    return r;
}

}  // namespace

int WriteMemoryDram(Transport& transport, DeviceHandle handle, uint32_t address, const uint8_t* data, uint32_t len,
                    uint8_t mode) {
    return VendorCommand(transport, handle, MemoryRequest(kOpWriteMemoryDram, address, data, len, mode, kScsiWrite),
                         kWriteDramTraces);
}

int ReadMemoryDram(Transport& transport, DeviceHandle handle, uint32_t address, uint8_t* data, uint32_t len,
                   uint8_t mode) {
    return VendorCommand(transport, handle, MemoryRequest(kOpReadMemoryDram, address, data, len, mode, kScsiRead),
                         kReadDramTraces);
}

int WriteMemorySram(Transport& transport, DeviceHandle handle, uint32_t address, const uint8_t* data, uint32_t len,
                    uint8_t paramA) {
    // The choice follows the station-wide controller state, not the link's romVersion that
    // ReadFirmwareVersion uses.
    if (transport.controller.isRomB()) return Rom5WriteMemorySram(transport, handle, address, data, len, paramA);
    return VendorCommand(transport, handle,
                         MemoryRequest(kOpWriteMemorySram, address, data, len, paramA, kScsiWrite), kWriteSramTraces);
}

int ReadMemorySram(Transport& transport, DeviceHandle handle, uint32_t address, uint8_t* data, uint32_t len,
                   uint8_t paramA) {
    if (transport.controller.isRomB()) return Rom5ReadMemorySram(transport, handle, address, data, len, paramA);
    return VendorCommand(transport, handle, MemoryRequest(kOpReadMemorySram, address, data, len, paramA, kScsiRead),
                         kReadSramTraces);
}

int FinishFirmwareInfoRead(Transport& transport, int rc, uint8_t mode, const SectorBuffer& reply, uint32_t& out) {
    if (rc != 0) return rc;
    // Modes above kInfoRamVersion, such as mode 3, still return 0 but leave out as the caller set
    // it.
    if (mode <= kInfoRamVersion)
        out = GetLe32(reply.data());
    else
        NALOR_TRACE(transport.trace, "\nInvalid Mode: %u (Set Value to 0x00)!!\n", unsigned(mode));
    return 0;
}

int PlainReadFirmwareVersion(Transport& transport, DeviceHandle handle, uint8_t mode, uint32_t& out) {
    // Cleared first so that a failed read, or an out-of-range mode, leaves 0 in out.
    out = 0;
    SectorBuffer reply{};
    const int rc = VendorCommand(
        transport, handle, MemoryRequest(kOpReadFirmwareInfo, 0, reply.data(), uint32_t(reply.size()), mode, kScsiRead),
        kFirmwareInfoTraces);
    return FinishFirmwareInfoRead(transport, rc, mode, reply, out);
}

int ReadFirmwareVersion(Transport& transport, DriveLink& link, uint8_t mode, uint32_t& out) {
    // Any non-zero romVersion, ROM A's word included, picks the ROM-5 framing here;
    // identification's ReadInfoWord keeps ROM A on the plain framing.
    if (link.romVersion != 0) return Rom5ReadFirmwareVersion(transport, link.deviceHandle, mode, out);
    return PlainReadFirmwareVersion(transport, link.deviceHandle, mode, out);
}

int ReadFlashId(Transport& transport, DeviceHandle handle, SectorBuffer& out) {
    // Same opcode as the information words with mode kInfoFlashIds; the raw sector is returned
    // without FinishFirmwareInfoRead and in the plain framing whatever the ROM.
    return VendorCommand(
        transport, handle,
        MemoryRequest(kOpReadFirmwareInfo, 0, out.data(), uint32_t(out.size()), kInfoFlashIds, kScsiRead),
        kReadIdTraces);
}

}  // namespace nalor
