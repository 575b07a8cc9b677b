/*
 * Carries a buffer to or from one logical block as a READ(10) or WRITE(10) pass-through: the
 * direction and size are checked, the CDB is built and copied into the request, and the backend
 * sends it. Each outcome goes to NoteTransfer, a non-good status is traced with its sense when
 * tracing is on, and only the backend's return code decides the result.
 */
#include "transport/ScsiTransfer.h"

#include "platform/Bytes.h"
#include "platform/ScsiSense.h"
#include "transport/DeviceAccess.h"
#include "transport/LinkFaults.h"

namespace nalor {

std::array<uint8_t, 10> BuildTransferCdb(bool read, uint32_t lba, uint32_t byteCount) {
    std::array<uint8_t, 10> cdb{};
    // Bytes 1, 6 and 9 stay zero from the value-initialisation.
    cdb[0] = read ? 0x28 : 0x2A;
    PutBe32(&cdb[2], lba);
    // The LBA fills bytes 2 to 5 and the rounded-up sector count fills bytes 7 and 8, so 1000
    // bytes send count 2.
    PutBe16(&cdb[7], SectorsFor(byteCount));
    return cdb;
}

bool DataPhaseFits(Transport& transport, const uint8_t* buf, uint32_t len) {
    // A null buffer passes only with length 0; the cap of 0xFFFF sectors, 33,553,920 bytes, keeps
    // SectorsFor inside its 16 bits.
    if ((buf != nullptr || len == 0) && len <= kMaxTransferBytes) return true;
    NALOR_TRACE(transport.trace, "\nSCSI transfer of %u bytes refused (no buffer or above %u bytes)!!\n", len,
                kMaxTransferBytes);
    return false;
}

int ScsiTransferAt(Transport& transport, DeviceHandle handle, uint32_t lba, uint8_t* buf, uint32_t len,
                   int direction, uint32_t timeoutSec) {
    if (direction != kScsiRead && direction != kScsiWrite) {
        NALOR_TRACE(transport.trace, "\nIncoming SCSI CMD is not Read or Write!!\n");
        return -1;
    }
    if (!DataPhaseFits(transport, buf, len)) return -1;
    const bool read = direction == kScsiRead;
    ScsiRequest request;
    const auto cdb = BuildTransferCdb(read, lba, len);
    for (size_t i = 0; i < cdb.size(); ++i) request.cdb[i] = cdb[i];
    request.cdbLength = uint8_t(cdb.size());
    request.direction = read ? DataDirection::In : DataDirection::Out;
    request.data = buf;
    request.length = len;
    request.timeoutSeconds = timeoutSec;

    ScsiResponse response;
    const int rc = transport.scsi.passThrough(handle, request, response);
    NoteTransfer(rc, response);
    // Sense is parsed only when tracing is on, and the status never changes rc.
    if (response.scsiStatus != kScsiStatusGood && transport.trace.enabled()) {
        const ScsiSense sense = ParseSense(response);
        if (sense.decoded) {
            NALOR_TRACE(transport.trace,
                        "\n[SCSI] LBA 0x%X op 0x%02X: status 0x%02X, sense key 0x%X, ASC 0x%02X, ASCQ 0x%02X\n",
                        lba, cdb[0], response.scsiStatus, sense.key, sense.asc, sense.ascq);
        } else {
            // Say so rather than print zeros, which would read as NO SENSE.
            NALOR_TRACE(transport.trace,
                        "\n[SCSI] LBA 0x%X op 0x%02X: status 0x%02X, no sense key (%u sense bytes, code 0x%02X)\n",
                        lba, cdb[0], response.scsiStatus, unsigned(response.senseLength), response.sense[0]);
        }
    }
    if (rc != 0) ReportOsError(transport, rc);
    return rc;
}

}  // namespace nalor
