#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "FakeScsi.h"
#include "platform/ScsiSense.h"
#include "sim/SimScsiBackend.h"
#include "transport/ScsiTransfer.h"

namespace nalor {
namespace {

using test::Bytes;
using test::Hex;

TEST(ParseSense, FixedAndDescriptorFormats) {
    struct Case {
        const char* sense;
        ScsiSense expected;
    };
    const Case cases[] = {
        // Fixed format, current and deferred errors, with and without the VALID bit.
        {"70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 00 00", {true, 0x05, 0x24, 0x00}},
        {"71 00 03 00 00 00 00 0A 00 00 00 00 11 04", {true, 0x03, 0x11, 0x04}},
        {"F0 00 04 00 00 1B 48 0A 00 00 00 00 44 00", {true, 0x04, 0x44, 0x00}},
        // Filemark, EOM and ILI share the key byte and stay out of the key.
        {"70 00 E6 00 00 00 00 0A 00 00 00 00 29 00", {true, 0x06, 0x29, 0x00}},
        // Descriptor format: the key, ASC and ASCQ follow the response code.
        {"72 05 20 00 00 00 00 00", {true, 0x05, 0x20, 0x00}},
        {"73 0B 47 03 00 00 00 00", {true, 0x0B, 0x47, 0x03}},
        {"F2 02 04 01", {true, 0x02, 0x04, 0x01}},
        // Cut short: the key decodes, the missing ASC/ASCQ read as 0.
        {"70 00 02 00 00 00 00 00", {true, 0x02, 0x00, 0x00}},
        {"70 00 05 00 00 00 00 0A 00 00 00 00 3A", {true, 0x05, 0x3A, 0x00}},
        {"72 05", {true, 0x05, 0x00, 0x00}},
        // Nothing to decode: no bytes, no key byte, or a response code that is not sense.
        {"", {}},
        {"70 00", {}},
        {"72", {}},
        {"00 00 05 00 00 00 00 0A 00 00 00 00 24 00", {}},
        {"7F 00 05 00 00 00 00 0A 00 00 00 00 24 00", {}},
    };
    for (const auto& c : cases) {
        const Bytes bytes = Hex(c.sense);
        EXPECT_EQ(ParseSense(bytes), c.expected) << c.sense;
    }
}

TEST(ParseSense, ResponseReadsOnlyTheReturnedLength) {
    ScsiResponse response;
    const Bytes fixed = Hex("70 00 05 00 00 00 00 0A 00 00 00 00 24 07");
    std::copy(fixed.begin(), fixed.end(), response.sense.begin());
    response.senseLength = 13;  // ASCQ lies past what the device returned
    EXPECT_EQ(ParseSense(response), (ScsiSense{true, 0x05, 0x24, 0x00}));
    response.senseLength = 0;
    EXPECT_FALSE(ParseSense(response).decoded);
    response.senseLength = 255;  // longer than the buffer: only the buffer is read
    EXPECT_EQ(ParseSense(response), (ScsiSense{true, 0x05, 0x24, 0x07}));
}

// A completed transfer answered with CHECK CONDITION returns 0 and leaves one trace line that
// names the sense key, ASC and ASCQ.
TEST(ScsiTransferSense, CheckConditionIsTracedAndStillSucceeds) {
    struct Case {
        int direction;
        uint32_t lba;
        const char* sense;
        const char* trace;
    };
    const Case cases[] = {
        {kScsiRead, 0x1B48, "70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 00 00",
         "\n[SCSI] LBA 0x1B48 op 0x28: status 0x02, sense key 0x5, ASC 0x24, ASCQ 0x00\n"},
        {kScsiWrite, 0x47E2, "72 0B 47 03 00 00 00 00",
         "\n[SCSI] LBA 0x47E2 op 0x2A: status 0x02, sense key 0xB, ASC 0x47, ASCQ 0x03\n"},
        {kScsiRead, 0x1B48, "",
         "\n[SCSI] LBA 0x1B48 op 0x28: status 0x02, no sense key (0 sense bytes, code 0x00)\n"},
        {kScsiWrite, 0x1B48, "7F 00 05 00",
         "\n[SCSI] LBA 0x1B48 op 0x2A: status 0x02, no sense key (4 sense bytes, code 0x7F)\n"},
    };
    for (const auto& c : cases) {
        test::Rig<test::ScriptedScsi> rig;
        rig.scsi.replyStatus = kScsiStatusCheckCondition;
        rig.scsi.replySense = Hex(c.sense);
        uint8_t buf[512] = {1, 2, 3};
        EXPECT_EQ(ScsiTransferAt(rig.transport, 5, c.lba, buf, 512, c.direction, 3), 0) << c.sense;
        EXPECT_EQ(rig.trace.text(), c.trace) << c.sense;
        ASSERT_EQ(rig.trace.records().size(), 1u) << c.sense;
        EXPECT_STREQ(rig.trace.records()[0].file, "src/transport/ScsiTransfer.cpp");
        EXPECT_EQ(rig.scsi.transfers.size(), 1u) << c.sense;
    }
}

TEST(ScsiTransferSense, FailedPassThroughKeepsItsErrorAfterTheSenseLine) {
    test::Rig<test::ScriptedScsi> rig;
    rig.scsi.replyStatus = kScsiStatusCheckCondition;
    rig.scsi.replySense = Hex("70 00 04 00 00 00 00 0A 00 00 00 00 44 00");
    rig.scsi.failNth = 1;
    rig.scsi.failCode = EIO;
    uint8_t buf[512] = {};
    EXPECT_EQ(ScsiTransfer(rig.transport, 5, buf, 512, kScsiRead, 3), EIO);
    EXPECT_EQ(rig.trace.text(),
              "\n[SCSI] LBA 0x1B48 op 0x28: status 0x02, sense key 0x4, ASC 0x44, ASCQ 0x00\n"
              "\n[OS Error Code]: 5\n[OS Error Msg.]: Simulated failure\n\n");
}

// The simulated drive answers a block past its end with ILLEGAL REQUEST, LBA OUT OF RANGE;
// the transfer still succeeds and the trace names the sense.
TEST(ScsiTransferSense, SimulatedDriveSenseReachesTheTrace) {
    test::Rig<sim::SimScsiBackend> rig;
    auto drive = sim::MakeSimDrive(sim::SimProfileRomA());
    const uint32_t pastEnd = uint32_t(drive->capacitySectors());
    rig.scsi.plug("/dev/sg4", drive);
    const OpenResult opened = rig.scsi.open("/dev/sg4");
    ASSERT_EQ(opened.osError, 0);
    uint8_t buf[512] = {};
    EXPECT_EQ(ScsiTransferAt(rig.transport, opened.handle, pastEnd, buf, 512, kScsiRead, 3), 0);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "\n[SCSI] LBA 0x%X op 0x28: status 0x02, sense key 0x5, ASC 0x21, ASCQ 0x00\n", pastEnd);
    EXPECT_EQ(rig.trace.text(), expected);

    rig.trace.clear();
    EXPECT_EQ(ScsiTransferAt(rig.transport, opened.handle, 0, buf, 512, kScsiRead, 3), 0);
    EXPECT_EQ(rig.trace.text(), "");
}

}  // namespace
}  // namespace nalor
