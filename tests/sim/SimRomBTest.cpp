/*
 * Exercises the rom-b drive, whose vendor commands need a session key. A fixed sequence of sector
 * reads (the knock) hands out a seeded, nonzero key, and each command sector must be scrambled
 * with the current key. A key serves one command only. The tests also cover mailbox steps at index
 * 0x38 without any unlock, version reads through the scrambled framing, the profile's choice for a
 * plain mode-0 version read, and the scramble helpers.
 */
#include "SimHost.h"
#include "sim/SimCommandSector.h"

namespace nalor::sim::test {
namespace {

constexpr uint32_t kAddr = 0x80000200;

TEST(SimRomB, KnockSequenceHandsOutAFreshNonZeroKey) {
    SimHost host(SimProfileRomB());
    uint16_t previous = 0;
    // Fifty knocks in a row: each must give a nonzero key that differs from the one before and
    // becomes the drive's current key.
    for (int i = 0; i < 50; ++i) {
        uint16_t key = host.knock();
        EXPECT_NE(key, 0);
        EXPECT_NE(key, previous);
        EXPECT_EQ(host.drive().sessionKey(), key);
        previous = key;
    }
    // The same seed gives the same keys.
    SimHost again(SimProfileRomB());
    SimHost other(Profile("rom-b,seed=99"));
    uint16_t first = again.knock();
    // Two hosts built from the same profile give the same first key, while seed=99 gives another,
    // so the key depends on the seed.
    EXPECT_EQ(first, SimHost(SimProfileRomB()).knock());
    EXPECT_NE(first, other.knock());
}

TEST(SimRomB, KnockReadsOutOfOrderGiveNoKey) {
    SimHost host(SimProfileRomB());
    Sector reply{};
    // The five LBAs read out of order leave no key, and the last reply is an ordinary
    // never-written sector of zeros.
    for (uint32_t lba : {0x2B61u, 0x6D3Au, 0x3A1Du, 0x0E97u, 0x47E2u}) ASSERT_EQ(host.read(lba, reply.data(), 512), 0);
    EXPECT_EQ(host.drive().sessionKey(), 0);
    EXPECT_EQ(reply, Sector{});  // an ordinary sector
    // An interrupted sequence that starts over still counts.
    for (uint32_t lba : {0x2B61u, 0x6D3Au, 0x2B61u, 0x6D3Au, 0x0E97u, 0x3A1Du, 0x47E2u}) {
        ASSERT_EQ(host.read(lba, reply.data(), 512), 0);
    }
    // After the restarted sequence has completed, the final read's reply carries the key as a
    // little-endian word.
    EXPECT_NE(host.drive().sessionKey(), 0);
    EXPECT_EQ(Le32(reply.data()), host.drive().sessionKey());
}

TEST(SimRomB, FreshKeyAcceptedStaleKeyIgnoredAndKeyUsedOnce) {
    SimHost host(SimProfileRomB());
    host.drive().poke32(kAddr, 0x600DF00D);
    // The drive's key reads 0 after the scrambled read, so a key does not outlive its command.
    EXPECT_EQ(host.readWordB(kAddr), 0x600DF00Du);
    EXPECT_EQ(host.drive().sessionKey(), 0);  // consumed

    // Stale key: the sector is ignored and the read that follows is an ordinary sector.
    uint16_t old = host.knock();
    // A second knock replaces old, so a sector scrambled with old does not match the current key.
    host.knock();
    ASSERT_EQ(host.writeSector(kCmdLba, Scramble(CommandSector(0xED, kAddr, 1, 0), old)), 0);
    Sector reply{};
    ASSERT_EQ(host.read(kCmdLba, reply.data(), 512), 0);
    // The ignored command leaves no data phase, so the next read at kCmdLba returns zeros and
    // ignoredSectors counts one.
    EXPECT_EQ(reply, Sector{});
    EXPECT_EQ(host.drive().counters().ignoredSectors, 1u);

    // Reusing a consumed key does not work either.
    uint16_t key = host.knock();
    ASSERT_EQ(host.writeSector(kCmdLba, Scramble(CommandSector(0xED, kAddr, 1, 0), key)), 0);
    ASSERT_EQ(host.read(kCmdLba, reply.data(), 512), 0);
    EXPECT_EQ(Le32(reply.data()), 0x600DF00Du);
    // The same key again, after its command was accepted: the sector is ignored and counted a
    // second time.
    ASSERT_EQ(host.writeSector(kCmdLba, Scramble(CommandSector(0xED, kAddr, 1, 0), key)), 0);
    ASSERT_EQ(host.read(kCmdLba, reply.data(), 512), 0);
    EXPECT_EQ(reply, Sector{});
    EXPECT_EQ(host.drive().counters().ignoredSectors, 2u);

    // Unscrambled commands are ignored too (other than the version read).
    host.knock();
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xED, kAddr, 1, 0)), 0);
    EXPECT_EQ(host.drive().counters().ignoredSectors, 3u);
    // Only the two accepted 0xED commands are counted per opcode; the three ignored sectors are
    // not.
    EXPECT_EQ(host.drive().counters().perVendorOpcode[0xED], 2u);
}

TEST(SimRomB, WritesNeedNoUnlockAndStepsUseMailboxIndex38) {
    SimHost host(SimProfileRomB());
    // rom-b takes memory writes without any unlock sequence, which is why refusedWrites stays 0.
    ASSERT_EQ(host.writeMemoryB(kAddr, WordSector(0x12345678), 1), 0);
    EXPECT_EQ(host.drive().peek32(kAddr), 0x12345678u);
    // The rom-b mailbox is word 0x38 of the table at 0xFFF60000, so it sits at 0xFFF600E0.
    const uint32_t mailbox = 0xFFF60000 + 4 * 0x38;
    ASSERT_EQ(host.writeMemoryB(mailbox, WordSector(0x2F), 0), 0);
    EXPECT_EQ(host.drive().counters().steps, 1u);
    EXPECT_EQ(host.readWordB(mailbox), 0u);
    EXPECT_EQ(host.drive().counters().refusedWrites, 0u);
}

TEST(SimRomB, VersionModesThroughTheScrambledFraming) {
    SimHost host(Profile("rom-b,fw1=0xAA,fw2=0x261A0001"));
    const uint32_t expected[] = {0x251910E6, 0xAA, 0x261A0001};
    // Modes 0, 1 and 2 return the ROM version, fw1 and fw2 as the reply's first little-endian
    // word.
    for (uint8_t mode = 0; mode < 3; ++mode) {
        Sector reply{};
        ASSERT_EQ(host.sendScrambled(CommandSector(0xEB, 0, 1, mode)), 0);
        ASSERT_EQ(host.read(kCmdLba, reply.data(), 512), 0);
        EXPECT_EQ(Le32(reply.data()), expected[mode]) << int(mode);
    }
}

TEST(SimRomB, PlainModeZeroReadFollowsTheProfile) {
    // Sends an unscrambled 0xEB mode-0 version read and returns the status of the reply read.
    auto plainRead = [](SimHost& host, Sector& reply) {
        EXPECT_EQ(host.writeSector(kCmdLba, CommandSector(0xEB, 0, 1, 0)), 0);
        return host.read(kCmdLba, reply.data(), 512);
    };
    Sector reply{};
    SimHost answer(SimProfileRomB());
    ASSERT_EQ(plainRead(answer, reply), 0);
    EXPECT_EQ(Le32(reply.data()), 0x251910E6u);

    SimHost garbage(Profile("rom-b,plain-mode0=garbage"));
    ASSERT_EQ(plainRead(garbage, reply), 0);
    // With garbage, the reply is nonzero yet matches neither ROM's version.
    EXPECT_NE(Le32(reply.data()), 0x251910E6u);
    EXPECT_NE(Le32(reply.data()), 0x161E0D3Cu);
    EXPECT_NE(reply, Sector{});

    SimHost fail(Profile("rom-b,plain-mode0=fail"));
    // With fail, the reply read itself returns EIO instead of data.
    EXPECT_EQ(plainRead(fail, reply), EIO);

    // Only mode 0 is answered plainly.
    ASSERT_EQ(answer.writeSector(kCmdLba, CommandSector(0xEB, 0, 1, 2)), 0);
    ASSERT_EQ(answer.read(kCmdLba, reply.data(), 512), 0);
    EXPECT_EQ(Le32(reply.data()), 0u);
}

TEST(SimCommandSector, DescrambleUndoesBothExchanges) {
    // Key 0x1234 (bit 0 clear): a sector starting 00 00 is sent as 12 34.
    const uint8_t sent[4] = {0x12, 0x34, 0x12, 0x34};
    uint8_t plain[4];
    // DescrambleSector writes the plain bytes to a separate buffer; here all four come back as
    // zero.
    DescrambleSector(sent, plain, 4, 0x1234);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Key 0x1235 (bit 0 set): the first two words change places.
    Sector s{};
    s[0] = 0x01; s[1] = 0x02; s[2] = 0x03; s[3] = 0x04;
    Sector scrambled = Scramble(s, 0x1235);
    EXPECT_EQ(scrambled[0], 0x03 ^ 0x35);
    EXPECT_EQ(scrambled[2], 0x01 ^ 0x35);
    // A round trip over keys with bit 0 clear and set and at the extremes: descrambling restores
    // the command, and RecoverSessionKey finds the key from the scrambled command sector alone.
    for (uint16_t key : {uint16_t(1), uint16_t(2), uint16_t(0x1235), uint16_t(0xFFFF), uint16_t(0x8000)}) {
        Sector command = CommandSector(0xE1, 0xDEADBEEF, 3, 1);
        Sector back{};
        DescrambleSector(Scramble(command, key).data(), back.data(), back.size(), key);
        EXPECT_EQ(back, command) << key;
        EXPECT_EQ(RecoverSessionKey(Scramble(command, key).data()), key);
    }
    EXPECT_FALSE(RecoverSessionKey(Sector{}.data()).has_value());
}

}  // namespace
}  // namespace nalor::sim::test
