/*
 * Tests for the ROM5 path: the sector scrambler, the five-read knock that yields a 16-bit key, and
 * the memory and firmware-version commands built on it. Each test queues the knock replies on a
 * scripted SCSI rig, then runs one command and checks the recorded transfers, the bytes sent and
 * the trace text. Command tests first set the controller's ROM to kRomB, or set the slot's ROM
 * version, so the ROM5 path is taken.
 */
#include <gtest/gtest.h>

#include "FakeScsi.h"
#include "transport/MemoryCommands.h"
#include "transport/Rom5Commands.h"
#include "transport/Rom5Scrambler.h"

namespace nalor {
namespace {

using test::Bytes;
using test::Hex;
using Rig = test::Rig<test::ScriptedScsi>;

// Builds the byte pattern a scrambled sector is compared against, e.g. Repeat("12 34", 2) gives 12
// 34 12 34.
Bytes Repeat(const char* pair, size_t times) {
    Bytes out;
    const Bytes one = Hex(pair);
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rom5Key reads the key from the fifth read, so the first four replies are filler. Each reply is
// one canned read, consumed in order.
void QueueKnock(Rig& rig, const char* fifthReply) {
    for (int i = 0; i < 4; ++i) rig.scsi.cannedReads.push_back(Hex("AA BB CC DD"));
    rig.scsi.cannedReads.push_back(Hex(fifthReply));
}

// A zero sector comes out as the key's two bytes repeated: high byte first for the even key
// 0x1234, low byte first for the odd key 0x1235. The 254 pairs fill the 508 bytes after the four
// set bytes.
TEST(Rom5Scrambler, KeyBitZeroChoosesTheExchange) {
    SectorBuffer sector{};
    sector[0] = 0x01; sector[1] = 0x02; sector[2] = 0x03; sector[3] = 0x04;
    SectorBuffer even = sector, odd = sector, zero{};
    ScrambleSector(even, 0x1234);
    ScrambleSector(odd, 0x1235);
    ScrambleSector(zero, 0x1234);
    EXPECT_EQ(Bytes(even.begin(), even.end()), Concat(Hex("10 35 16 37"), Repeat("12 34", 254)));
    EXPECT_EQ(Bytes(odd.begin(), odd.end()), Concat(Hex("36 16 34 10"), Repeat("35 12", 254)));
    EXPECT_EQ(Bytes(zero.begin(), zero.end()), Repeat("12 34", 256));
}

TEST(Rom5Scrambler, UnscrambleRestoresEveryByte) {
    SectorBuffer original;
    for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 7 + 3);
    // The keys cover both parities and the ends of the accepted range, so both byte orders must
    // invert.
    for (uint16_t key : {uint16_t(0x1234), uint16_t(0x1235), uint16_t(0xFFFF), uint16_t(0x0001)}) {
        SectorBuffer s = original;
        ScrambleSector(s, key);
        EXPECT_NE(s, original) << key;
        UnscrambleSector(s, key);
        EXPECT_EQ(s, original) << key;
    }
}

// The reply 35 12 00 00 is read little-endian, giving key 0x1235.
TEST(Rom5Key, KnockReadsInOrderAndTakesTheFifthReply) {
    Rig rig;
    QueueKnock(rig, "35 12 00 00");
    uint16_t key = 0;
    ASSERT_EQ(Rom5Key(rig.transport, 5, key), 0);
    EXPECT_EQ(key, 0x1235);
    const uint32_t lbas[] = {0x2B61, 0x6D3A, 0x0E97, 0x3A1D, 0x47E2};
    ASSERT_EQ(rig.scsi.transfers.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.scsi.transfers[i].lba(), lbas[i]);
        EXPECT_TRUE(rig.scsi.transfers[i].isRead());
        EXPECT_EQ(rig.scsi.transfers[i].length, 512u);
        EXPECT_EQ(rig.scsi.transfers[i].timeoutSeconds, 3u);
    }
}

TEST(Rom5Key, KeyOutsideOneToFFFFIsRefusedBeforeAnyCommand) {
    struct Case {
        const char* reply;
        int result;
    };
    // The reply is read as a little-endian 32-bit value and only 1..0xFFFF is accepted. 00 00 01
    // 00 is 0x10000, refused even though its low 16 bits are zero. A refusal returns 1 and stops
    // after the 5 knock reads. Success adds the command sector and the data transfer, making 7.
    const Case cases[] = {{"00 00 00 00", 1}, {"00 00 01 00", 1}, {"FF FF FF FF", 1}, {"FF FF 00 00", 0}, {"01 00 00 00", 0}};
    for (const auto& c : cases) {
        Rig rig;
        rig.controller.setIdentifiedRomOnce(kRomB);
        QueueKnock(rig, c.reply);
        uint8_t data[512];
        EXPECT_EQ(ReadMemorySram(rig.transport, 5, 0x80000000, data, 512, 1), c.result) << c.reply;
        EXPECT_EQ(rig.scsi.transfers.size(), c.result == 0 ? 7u : 5u) << c.reply;
    }
}

TEST(Rom5Key, FailedKnockReadStopsTheSequence) {
    Rig rig;
    // The third knock read fails, so no reads follow it and the error comes back as EIO.
    rig.scsi.failNth = 3;
    uint16_t key = 0;
    EXPECT_EQ(Rom5Key(rig.transport, 5, key), EIO);
    EXPECT_EQ(rig.scsi.transfers.size(), 3u);
    EXPECT_EQ(rig.trace.records().back().text, "\nExecute 2nd SCSI to wrap SMART Read Memory Dram Failed!!\n");
}

TEST(Rom5Commands, RomBReadMemorySramSendsScrambledSectorAndWriteTrace) {
    Rig rig;
    rig.controller.setIdentifiedRomOnce(kRomB);
    QueueKnock(rig, "35 12 00 00");
    rig.scsi.cannedReads.push_back(Hex("DE AD BE EF"));
    uint8_t data[512];
    ASSERT_EQ(ReadMemorySram(rig.transport, 5, 0x80000000, data, 512, 1), 0);
    ASSERT_EQ(rig.scsi.transfers.size(), 7u);
    // Transfer 5 is the scrambled command sector written to block 0x1B48, and transfer 6 reads the
    // data back from the same block.
    const auto& sector = rig.scsi.transfers[5];
    EXPECT_EQ(sector.lba(), 0x1B48u);
    EXPECT_FALSE(sector.isRead());
    const Bytes expected = Concat(Hex("71 09 67 09 6C 09 71 09 61 09 1E 2E 61 09 67 09 "
                                      "35 92 35 12 34 12 35 12 35 12 34 FF 35 12 35 12"),
                                  Repeat("35 12", 240));
    EXPECT_EQ(sector.out, expected);
    EXPECT_EQ(rig.scsi.transfers[6].lba(), 0x1B48u);
    EXPECT_TRUE(rig.scsi.transfers[6].isRead());
    EXPECT_EQ(data[0], 0xDE);  // data travels unscrambled
    EXPECT_EQ(rig.trace.text(), "\nExecute 1st SCSI to wrap SMART Write Memory Sram OK!!\n");
}

TEST(Rom5Commands, RomBWriteMemorySramSendsDataAsItIs) {
    Rig rig;
    rig.controller.setIdentifiedRomOnce(kRomB);
    QueueKnock(rig, "34 12 00 00");
    const Bytes data(1000, 0x5C);
    // 1000 bytes span two 512-byte sectors, so the data write's CDB asks for 2 sectors.
    ASSERT_EQ(WriteMemorySram(rig.transport, 5, 0x00038000, data.data(), 1000, 1), 0);
    ASSERT_EQ(rig.scsi.transfers.size(), 7u);
    SectorBuffer sector;
    std::copy(rig.scsi.transfers[5].out.begin(), rig.scsi.transfers[5].out.end(), sector.begin());
    // The knock reply 34 12 00 00 gives key 0x1234. Unscrambling with that key recovers the
    // command, whose bytes from offset 16 start with the address 0x00038000 in little-endian
    // order.
    UnscrambleSector(sector, 0x1234);
    EXPECT_EQ(Bytes(sector.begin() + 16, sector.begin() + 29), Hex("00 80 03 00 00 00 02 00 01 E1 00 00 00"));
    EXPECT_EQ(rig.scsi.transfers[6].out, data);
    EXPECT_EQ(rig.scsi.transfers[6].cdbSectors(), 2);
    EXPECT_EQ(rig.trace.text(), "\nExecute 1st SCSI to wrap SMART Write Memory Sram OK!!\n");
}

TEST(Rom5Commands, SlotRomVersionSelectsRom5FirmwareRead) {
    Rig rig;
    // A nonzero slot ROM version sends ReadFirmwareVersion down the ROM5 path without any station
    // ROM being set.
    rig.slot.romVersion = 1;
    QueueKnock(rig, "35 12 00 00");
    // The 4-byte reply is read little-endian and must equal kRomB.
    rig.scsi.cannedReads.push_back(Hex("E6 10 19 25"));
    uint32_t value = 7;
    ASSERT_EQ(ReadFirmwareVersion(rig.transport, rig.slot, 0, value), 0);
    EXPECT_EQ(value, kRomB);
    ASSERT_EQ(rig.scsi.transfers.size(), 7u);
    SectorBuffer sector;
    std::copy(rig.scsi.transfers[5].out.begin(), rig.scsi.transfers[5].out.end(), sector.begin());
    UnscrambleSector(sector, 0x1235);
    EXPECT_EQ(Bytes(sector.begin() + 16, sector.begin() + 29), Hex("00 00 00 00 00 00 01 00 00 EB 00 00 00"));
    EXPECT_EQ(rig.trace.text(),
              "\nExecute 1st SCSI to wrap SMART Read Firmware Version or Capacity OK!!\n"
              "\nExecute 2nd SCSI to wrap SMART Read Firmware Version or Capacity OK!!\n");

    Rig invalid;
    invalid.slot.romVersion = 1;
    QueueKnock(invalid, "35 12 00 00");
    invalid.scsi.cannedReads.push_back(Hex("E6 10 19 25"));
    // Mode 4 is out of range: the call still returns 0, sets the value to 0 and traces the mode.
    EXPECT_EQ(ReadFirmwareVersion(invalid.transport, invalid.slot, 4, value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(invalid.trace.contains("\nInvalid Mode: 4 (Set Value to 0x00)!!\n"));

    Rig failing;
    failing.slot.romVersion = 1;
    QueueKnock(failing, "35 12 00 00");
    // The sixth transfer is the scrambled command sector, so the call fails after the five knock
    // reads and never reaches the data read.
    failing.scsi.failNth = 6;
    EXPECT_EQ(ReadFirmwareVersion(failing.transport, failing.slot, 0, value), EIO);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(failing.scsi.transfers.size(), 6u);
    EXPECT_EQ(failing.trace.records().back().text,
              "\nExecute 1st SCSI to wrap SMART Read Firmware Version or Capacity Failed!!\n");
}

}  // namespace
}  // namespace nalor
