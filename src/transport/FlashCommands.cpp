/*
 * Wraps each flash and controller vendor operation as one VendorRequest sent by VendorCommand,
 * with its own four trace texts for the first and second SCSI command. Request fills the common
 * fields and always sets a data phase. BlockRequest narrows that to one 512-byte block. Each
 * public function sets its opcode and, where it needs them, paramB, paramC, paramD or the
 * time-out. Operations with no data of their own send a shared zero block.
 */
#include "transport/FlashCommands.h"

#include "transport/Opcodes.h"
#include "transport/VendorCommand.h"

namespace nalor {
namespace {

// Each set holds, in order, the OK and failed texts of the first command, then those of the
// second.
constexpr CommandTraces kLowLevelFormatTraces{
    "\nExecute 1st SCSI to wrap SMART Low Level Format OK!!\n",
    "\nExecute 1st SCSI to wrap SMART Low Level Format Failed!!\n",
    "\nExecute 2nd SCSI to wrap SMART Low Level Format OK!!\n",
    "\nExecute 2ne SCSI to wrap SMART Low Level Format Failed!!\n",
};
constexpr CommandTraces kWriteAbsTraces = NALOR_COMMAND_TRACES("Write ABS");
constexpr CommandTraces kEraseAbsTraces = NALOR_COMMAND_TRACES("Erase ABS");
constexpr CommandTraces kEraseAllTraces{
    "\nExecute 1st SCSI to wrap SMART Erase All Ok!!\n",
    "\nExecute 1st SCSI to wrap SMART Erase All Failed!!\n",
    "\nExecute 2nd SCSI to wrap SMART Erase All OK!!\n",
    "\nExecute 2nd SCSI to wrap SMART Erase All Failed!!\n",
};
constexpr CommandTraces kWriteHeaderTraces = NALOR_COMMAND_TRACES("Write Header");
constexpr CommandTraces kReadHeaderTraces = NALOR_COMMAND_TRACES("Read Header");
constexpr CommandTraces kWriteUBlockTraces = NALOR_COMMAND_TRACES("Write UBlock");
constexpr CommandTraces kReadUBlockTraces = NALOR_COMMAND_TRACES("Read UBlock");
constexpr CommandTraces kJumpTraces = NALOR_COMMAND_TRACES("Jump");
constexpr CommandTraces kReadAbsTraces{
    "\nExecute 1st SCSI to wrap SMART Read ABS OK!!\n",
    "\nExecute 1st SCSI to wrap SMART Read ABS Failed!!\n",
    "\nExecute 2nd SCSI to wrap SMART Read ABS OK\n",
    "\nExecute 2nd SCSI to wrap SMART Read ABS Failed!!\n",
};

// One shared zero block is the data of EraseAbs and Jump; both send it in the write direction, so
// it is only read.
const SectorBuffer kZeroBlock{};

// Out-direction data is only read by the backend.
VendorRequest Request(uint8_t opcode, uint32_t address, uint16_t count, uint8_t paramA, const uint8_t* data,
                      uint32_t len, int direction) {
    VendorRequest r;
    r.opcode = opcode;
    r.address = address;
    r.count = count;
    r.paramA = paramA;
    r.dataPhase = true;
    r.data = const_cast<uint8_t*>(data);
    r.length = len;
    r.direction = direction;
    return r;
}

VendorRequest BlockRequest(uint8_t opcode, uint32_t address, uint8_t paramA, const SectorBuffer& block,
                           int direction) {
    // count is fixed at one sector and the length at 512 for every block operation.
    return Request(opcode, address, 1, paramA, block.data(), uint32_t(block.size()), direction);
}

}  // namespace

int LowLevelFormat(Transport& transport, DeviceHandle handle, uint32_t address, const uint8_t* data, uint32_t len,
                   uint8_t value) {
    // The count comes from SectorsFor(len), and value travels as parameter A.
    return VendorCommand(transport, handle,
                         Request(kOpLowLevelFormat, address, SectorsFor(len), value, data, len, kScsiWrite),
                         kLowLevelFormatTraces);
}

int WriteAbs(Transport& transport, DeviceHandle handle, uint32_t flashAddress, const uint8_t* data, uint32_t len,
             WriteAbsFlags flags, uint8_t paramB, uint8_t paramC, uint8_t paramD) {
    // Parameter A packs the four flags into bits 0 to 3 and the low nibble of paramC into bits 4
    // to 7. flag0 and flag2 with paramC 0x13 give 0x35. paramC is also sent whole in its own
    // field.
    const uint8_t paramA = uint8_t((flags.flag0 ? 0x01 : 0) | (flags.flag1 ? 0x02 : 0) | (flags.flag2 ? 0x04 : 0) |
                                   (flags.flag3 ? 0x08 : 0) | ((paramC & 0x0F) << 4));
    VendorRequest r = Request(kOpWriteAbs, flashAddress, SectorsFor(len), paramA, data, len, kScsiWrite);
    r.paramB = paramB;
    r.paramC = paramC;
    r.paramD = paramD;
    return VendorCommand(transport, handle, r, kWriteAbsTraces);
}

int EraseAbs(Transport& transport, DeviceHandle handle, uint32_t flashAddress, uint8_t paramA, uint8_t paramD) {
    // The zero block goes out as a one-sector write; only the flash address, parameter A and
    // paramD vary.
    VendorRequest r = BlockRequest(kOpEraseAbs, flashAddress, paramA, kZeroBlock, kScsiWrite);
    r.paramD = paramD;
    return VendorCommand(transport, handle, r, kEraseAbsTraces);
}

int EraseAll(Transport& transport, DeviceHandle handle, uint32_t address, uint32_t len, const SectorBuffer& block,
             uint8_t paramA, uint8_t paramD) {
    VendorRequest r = BlockRequest(kOpEraseAll, address, paramA, block, kScsiWrite);
    // count is recomputed from len, while the data phase stays the single 512-byte block passed
    // in.
    r.count = SectorsFor(len);
    r.paramD = paramD;
    return VendorCommand(transport, handle, r, kEraseAllTraces);
}

int WriteHeader(Transport& transport, DeviceHandle handle, uint32_t address, const SectorBuffer& block,
                uint8_t paramA, uint8_t paramD) {
    VendorRequest r = BlockRequest(kOpWriteHeader, address, paramA, block, kScsiWrite);
    r.paramD = paramD;
    return VendorCommand(transport, handle, r, kWriteHeaderTraces);
}

int ReadHeader(Transport& transport, DeviceHandle handle, uint32_t address, SectorBuffer& block, uint8_t paramA,
               uint8_t paramD) {
    // The caller's block is passed as const, but the kScsiRead direction has the backend fill it.
    VendorRequest r = BlockRequest(kOpReadHeader, address, paramA, block, kScsiRead);
    r.paramD = paramD;
    return VendorCommand(transport, handle, r, kReadHeaderTraces);
}

int WriteUBlock(Transport& transport, DeviceHandle handle, uint32_t address, const SectorBuffer& block,
                uint8_t paramA) {
    // Unlike the header requests, the U block requests leave paramD at the VendorRequest default.
    return VendorCommand(transport, handle, BlockRequest(kOpWriteUBlock, address, paramA, block, kScsiWrite),
                         kWriteUBlockTraces);
}

int ReadUBlock(Transport& transport, DeviceHandle handle, uint32_t address, SectorBuffer& block, uint8_t paramA) {
    return VendorCommand(transport, handle, BlockRequest(kOpReadUBlock, address, paramA, block, kScsiRead),
                         kReadUBlockTraces);
}

int Jump(Transport& transport, DeviceHandle handle, uint32_t codeAddress, uint8_t paramA, uint32_t timeoutSec) {
    VendorRequest r = BlockRequest(kOpJump, codeAddress, paramA, kZeroBlock, kScsiWrite);
    // Only Jump sets a time-out of its own; every other request here keeps the VendorRequest
    // default.
    r.timeoutSec = timeoutSec;
    return VendorCommand(transport, handle, r, kJumpTraces);
}

int ReadAbs(Transport& transport, DeviceHandle handle, uint32_t flashAddress, uint8_t* data, uint32_t len,
            uint8_t paramB, uint8_t paramC, uint8_t paramD) {
    // Parameter A is fixed at 0; the count follows len through SectorsFor and the data lands in
    // the caller's buffer.
    VendorRequest r = Request(kOpReadAbs, flashAddress, SectorsFor(len), 0, data, len, kScsiRead);
    r.paramB = paramB;
    r.paramC = paramC;
    r.paramD = paramD;
    return VendorCommand(transport, handle, r, kReadAbsTraces);
}

}  // namespace nalor
