/*
 * These tests check the SCSI READ(10)/WRITE(10) path. BuildTransferCdb turns a direction, a block
 * address and a byte count into a ten-byte CDB. ScsiTransfer and ScsiTransferAt send that CDB
 * through a scripted fake that records each transfer and a trace. ScsiTransfer always uses block
 * 0x1B48, while ScsiTransferAt takes the block from its caller. Refused requests must reach no
 * transfer, OS failures come back as their error code, and a CHECK CONDITION reply still counts as
 * success but is traced with its sense fields.
 */
#include <gtest/gtest.h>

#include "FakeScsi.h"
#include "transport/ScsiTransfer.h"

namespace nalor {
namespace {

using test::Bytes;
using test::Hex;

// Byte 0 is 0x28 for read and 0x2A for write. Bytes 2-5 hold the block big-endian, and bytes 7-8
// hold the sector count rounded up from the byte count. So 513 bytes give 00 02, 0x20000 bytes
// give 01 00 (256 sectors), 0 bytes give a count of 0, and 0xFFFF * 512 fills the count field
// exactly.
TEST(TransferCdb, ReadAndWriteCdbsAtAnyBlock) {
    struct Case {
        bool read;
        uint32_t lba;
        uint32_t bytes;
        const char* cdb;
    };
    const Case cases[] = {
        {false, 0x1B48, 4, "2A 00 00 00 1B 48 00 00 01 00"},
        {true, 0x1B48, 512, "28 00 00 00 1B 48 00 00 01 00"},
        {true, 0x1B48, 513, "28 00 00 00 1B 48 00 00 02 00"},
        {false, 0x12345678, 0x20000, "2A 00 12 34 56 78 00 01 00 00"},
        {true, 0x2B61, 0, "28 00 00 00 2B 61 00 00 00 00"},
        {false, 0, 0xFFFFu * 512, "2A 00 00 00 00 00 00 FF FF 00"},
    };
    for (const auto& c : cases) {
        const auto cdb = BuildTransferCdb(c.read, c.lba, c.bytes);
        EXPECT_EQ(Bytes(cdb.begin(), cdb.end()), Hex(c.cdb)) << c.cdb;
    }
}

TEST(ScsiTransfer, FourByteWriteIsOneSectorOfFourBytes) {
    test::Rig<test::ScriptedScsi> rig;
    uint8_t data[4] = {1, 2, 3, 4};
    // The arguments after the transport are the handle, buffer, byte count, direction and timeout
    // in seconds. The transfer length stays at the 4 bytes given, while the CDB rounds them up to
    // one sector.
    ASSERT_EQ(ScsiTransfer(rig.transport, 5, data, 4, kScsiWrite, 3), 0);
    ASSERT_EQ(rig.scsi.transfers.size(), 1u);
    const auto& t = rig.scsi.transfers[0];
    EXPECT_EQ(t.handle, 5);
    EXPECT_EQ(t.cdb10(), Hex("2A 00 00 00 1B 48 00 00 01 00"));
    EXPECT_EQ(t.cdbLength, 10);
    EXPECT_EQ(t.direction, DataDirection::Out);
    EXPECT_EQ(t.length, 4u);
    EXPECT_EQ(t.timeoutSeconds, 3u);
    EXPECT_EQ(t.out, Bytes({1, 2, 3, 4}));
    // An empty trace shows that a successful transfer logs nothing.
    EXPECT_EQ(rig.trace.text(), "");
}

TEST(ScsiTransfer, ReadAtBlockUsesItsTimeoutAndFillsBuffer) {
    test::Rig<test::ScriptedScsi> rig;
    rig.scsi.cannedReads.push_back({9, 8, 7});
    uint8_t buf[512];
    // The canned reply holds only three bytes, and they land at the start of buf.
    ASSERT_EQ(ScsiTransferAt(rig.transport, 5, 0x47E2, buf, 512, kScsiRead, 20), 0);
    EXPECT_EQ(rig.scsi.transfers[0].cdb10(), Hex("28 00 00 00 47 E2 00 00 01 00"));
    EXPECT_EQ(rig.scsi.transfers[0].direction, DataDirection::In);
    EXPECT_EQ(rig.scsi.transfers[0].timeoutSeconds, 20u);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(buf[2], 7);
}

TEST(ScsiTransfer, RefusedRequestsSendNothing) {
    test::Rig<test::ScriptedScsi> rig;
    uint8_t buf[512] = {};
    // Direction 2 is neither kScsiRead nor kScsiWrite. Only this refusal's message is checked; the
    // calls below refuse a negative direction, a null buffer and one byte over kMaxTransferBytes.
    EXPECT_EQ(ScsiTransfer(rig.transport, 5, buf, 512, 2, 3), -1);
    EXPECT_EQ(rig.trace.text(), "\nIncoming SCSI CMD is not Read or Write!!\n");
    EXPECT_EQ(ScsiTransferAt(rig.transport, 5, 0, buf, 512, -1, 3), -1);
    EXPECT_EQ(ScsiTransfer(rig.transport, 5, nullptr, 512, kScsiRead, 3), -1);
    EXPECT_EQ(ScsiTransfer(rig.transport, 5, buf, kMaxTransferBytes + 1, kScsiRead, 3), -1);
    EXPECT_TRUE(rig.scsi.transfers.empty());
}

TEST(ScsiTransfer, FailureReturnsOsErrorWithReport) {
    test::Rig<test::ScriptedScsi> rig;
    rig.scsi.failNth = 1;
    rig.scsi.failCode = ENODEV;
    uint8_t buf[512] = {};
    EXPECT_EQ(ScsiTransfer(rig.transport, 5, buf, 512, kScsiRead, 3), ENODEV);
    // The trace prints ENODEV's numeric value, 19, followed by the fake's message text.
    EXPECT_EQ(rig.trace.text(), "\n[OS Error Code]: 19\n[OS Error Msg.]: Simulated failure\n\n");
}

TEST(ScsiTransfer, CheckConditionOnCompletedTransferIsSuccessButTraced) {
    test::Rig<test::ScriptedScsi> rig;
    rig.scsi.replyStatus = kScsiStatusCheckCondition;
    // This is fixed-format sense data: byte 2 holds sense key 0x05, and bytes 12 and 13 hold ASC
    // 0x20 and ASCQ 0x01. The trace line below echoes them together with the block and the opcode.
    rig.scsi.replySense = Hex("70 00 05 00 00 00 00 0A 00 00 00 00 20 01");
    uint8_t buf[512] = {};
    EXPECT_EQ(ScsiTransfer(rig.transport, 5, buf, 512, kScsiWrite, 3), 0);
    EXPECT_EQ(rig.trace.text(),
              "\n[SCSI] LBA 0x1B48 op 0x2A: status 0x02, sense key 0x5, ASC 0x20, ASCQ 0x01\n");
}

}  // namespace
}  // namespace nalor
