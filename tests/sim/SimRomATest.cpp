/*
 * Exercises the rom-a drive through the simulated host. Memory writes take effect only between the
 * three unlock codes, sent in order, and a lock. Further tests set a one-word write against a
 * full-sector write and check that mailbox steps keep their parameters. The version read modes are
 * covered, as is the binding of a command's data phase to the next transfer at the command LBA.
 * The drive's counters (refused writes, steps, per-opcode counts) show what the firmware did where
 * memory contents alone cannot.
 */
#include "SimHost.h"

namespace nalor::sim::test {
namespace {

constexpr uint32_t kAddr = 0x80000100;

TEST(SimRomA, MemoryWritesApplyOnlyBetweenUnlockAndLock) {
    SimHost host(SimProfileRomA());
    // Locked: the command and its data phase complete, but memory is untouched.
    ASSERT_EQ(host.writeMemory(kAddr, WordSector(0x11111111), 1), 0);
    EXPECT_EQ(host.readWord(kAddr), 0u);
    // The host call returns 0 even though the write was refused, so the counter is the only sign
    // the drive saw and dropped it.
    EXPECT_EQ(host.drive().counters().refusedWrites, 1u);

    host.unlock();
    EXPECT_TRUE(host.drive().vendorUnlocked());
    ASSERT_EQ(host.writeMemory(kAddr, WordSector(0x22222222), 1), 0);
    EXPECT_EQ(host.readWord(kAddr), 0x22222222u);

    // vcmd(0) locks the drive again; later writes are refused and counted the same way.
    ASSERT_EQ(host.vcmd(0), 0);  // lock
    EXPECT_FALSE(host.drive().vendorUnlocked());
    ASSERT_EQ(host.writeMemory(kAddr, WordSector(0x33333333), 1), 0);
    EXPECT_EQ(host.readWord(kAddr), 0x22222222u);
    EXPECT_EQ(host.drive().counters().refusedWrites, 2u);
    // The refused data phase is not stored as a plain sector either.
    Sector plain{};
    // Neither the command sector nor its refused data phase may end up as ordinary sector
    // contents, so the command LBA still reads as zeros.
    host.drive().readSector(kCmdLba, plain.data());
    EXPECT_EQ(plain, Sector{});
}

TEST(SimRomA, UnlockCodesMustComeInOrder) {
    struct Case {
        std::vector<uint32_t> codes;
        bool unlocked;
    };
    const Case cases[] = {
        {{kUnlock1, kUnlock2, kUnlock3}, true},
        {{kUnlock2, kUnlock1, kUnlock3}, false},
        {{kUnlock1, kUnlock3, kUnlock2, kUnlock3}, false},            // a wrong code resets progress
        {{kUnlock1, 0x1234, kUnlock1, kUnlock2, kUnlock3}, true},     // a fresh start works
        {{kUnlock1, kUnlock1, kUnlock2, kUnlock3}, true},             // a repeated first code restarts
        {{kUnlock1, kUnlock2, 0, kUnlock3}, false},                   // a lock in between resets
    };
    // Each case starts a fresh host so that progress cannot carry from one sequence into the next;
    // the write after the codes checks the lock by its effect as well as by vendorUnlocked.
    for (const Case& c : cases) {
        SimHost host(SimProfileRomA());
        for (uint32_t code : c.codes) ASSERT_EQ(host.vcmd(code), 0);
        EXPECT_EQ(host.drive().vendorUnlocked(), c.unlocked) << ::testing::PrintToString(c.codes);
        ASSERT_EQ(host.writeMemory(kAddr, WordSector(0xABCD0001), 1), 0);
        EXPECT_EQ(host.drive().peek32(kAddr), c.unlocked ? 0xABCD0001u : 0u);
    }
}

TEST(SimRomA, DwordWriteKeepsTheFollowingWordsAndBlockWriteReplacesThem) {
    SimHost host(SimProfileRomA());
    host.unlock();
    Sector block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i + 1);
    // The write with last argument 1 stores all 512 bytes. The write with 0 that follows changes
    // only the first word, so bytes 4 to 511 keep the block's values.
    ASSERT_EQ(host.writeMemory(kAddr, block, 1), 0);
    ASSERT_EQ(host.writeMemory(kAddr, WordSector(0xCAFEF00D), 0), 0);
    Sector after{};
    host.drive().peekMemory(kAddr, after.data(), after.size());
    EXPECT_EQ(Le32(after.data()), 0xCAFEF00Du);
    EXPECT_TRUE(std::equal(after.begin() + 4, after.end(), block.begin() + 4));
}

TEST(SimRomA, StepWordInMailboxRunsTheFirmwareAndKeepsParameters) {
    SimHost host(SimProfileRomA());
    // The rom-a mailbox is word 0x33 of the table at 0xFFF60000, so it sits at 0xFFF600CC.
    const uint32_t mailbox = 0xFFF60000 + 4 * 0x33;
    host.unlock();
    // Parameters go into the words after the mailbox before the step word, because writing the
    // step word is what runs the step.
    ASSERT_EQ(host.writeMemory(mailbox + 4, WordSector(0x0A0B0C0D), 0), 0);
    ASSERT_EQ(host.writeMemory(mailbox + 12, WordSector(0x77), 0), 0);
    EXPECT_EQ(host.drive().counters().steps, 0u);
    // After one step, the step word reads back cleared and the parameter at +4 survives; +12 holds
    // the step's result of 0, replacing the 0x77 written before.
    ASSERT_EQ(host.writeMemory(mailbox, WordSector(0x0000010E), 0), 0);
    EXPECT_EQ(host.drive().counters().steps, 1u);
    EXPECT_EQ(host.readWord(mailbox), 0u);
    EXPECT_EQ(host.readWord(mailbox + 4), 0x0A0B0C0Du);
    EXPECT_EQ(host.readWord(mailbox + 12), 0u);  // the step's result
    // Writing 0 is no step.
    ASSERT_EQ(host.writeMemory(mailbox, WordSector(0), 0), 0);
    EXPECT_EQ(host.drive().counters().steps, 1u);
}

TEST(SimRomA, ReadVersionModes) {
    SimProfile profile = Profile("rom-a,fw1=0x1111,fw2=0x171E2222");
    // Setting bytes 0 and 511 of flashIds marks both ends, so the mode 3 reply must carry the
    // whole 512-byte table.
    profile.flashIds[0] = 0x98;
    profile.flashIds[511] = 0x42;
    SimHost host(profile);
    EXPECT_EQ(host.version(0), 0x161E0D3Cu);
    EXPECT_EQ(host.version(1), 0x1111u);
    EXPECT_EQ(host.version(2), 0x171E2222u);
    // Mode 7 is not one of the version modes and answers 0.
    EXPECT_EQ(host.version(7), 0u);
    Sector ids{};
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xEB, 0, 1, 3)), 0);
    ASSERT_EQ(host.read(kCmdLba, ids.data(), 512), 0);
    EXPECT_EQ(ids, profile.flashIds);
    // Five 0xEB commands were counted: the four version() calls and the mode 3 ID read.
    EXPECT_EQ(host.drive().counters().perVendorOpcode[0xEB], 5u);
}

TEST(SimRomA, DataPhaseBelongsOnlyToTheNextTransferAtTheCommandBlock) {
    SimHost host(SimProfileRomA());
    // poke32 sets memory through the drive object, not through a vendor command, so the locked
    // drive still has a known word to read back.
    host.drive().poke32(kAddr, 0x5A5A5A5A);
    Sector plain{};
    plain[0] = 0xEE;
    ASSERT_EQ(host.writeSector(kCmdLba, plain), 0);  // no signature: an ordinary sector
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xED, kAddr, 1, 0)), 0);
    Sector other{};
    ASSERT_EQ(host.read(100, other.data(), 512), 0);  // elsewhere: leaves the data phase waiting
    Sector reply{};
    ASSERT_EQ(host.read(kCmdLba, reply.data(), 512), 0);
    // The read at kCmdLba takes the waiting data phase and returns the word at kAddr; a second
    // read there finds the phase used up and returns the plain sector written first.
    EXPECT_EQ(Le32(reply.data()), 0x5A5A5A5Au);
    ASSERT_EQ(host.read(kCmdLba, reply.data(), 512), 0);  // the phase is used up
    EXPECT_EQ(reply, plain);
}

TEST(SimRomA, UnknownVendorOpcodeAndFlashCommandsWithoutFirmwareSupport) {
    SimHost host(SimProfileRomA());
    // 0xE8 is not handled, so the command write gets CHECK CONDITION with sense key 5 (ILLEGAL
    // REQUEST) in byte 2.
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xE8, 0, 1, 0)), 0);
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusCheckCondition);
    EXPECT_EQ(host.last.sense[2], 0x05);
    // Read ABS goes to the firmware; the default firmware has no flash and refuses it.
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xEF, 0, 1, 0)), 0);
    // 0xEF is accepted on the command write; the firmware's refusal shows only on the reply read.
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusGood);
    Sector reply{};
    ASSERT_EQ(host.read(kCmdLba, reply.data(), 512), 0);
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusCheckCondition);
}

}  // namespace
}  // namespace nalor::sim::test
