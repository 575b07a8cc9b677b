/*
 * Checks the firmware memory helpers against the fake drives. MemoryDrive rigs show that dword and
 * block writes send the unlock codes, the 0xE1 write and a lock in that order, that reads skip
 * unlocking, and that a failure at any step stops before the lock. ScriptedScsi rigs cover the ROM
 * B write path, the mailbox polling done by FirmwareResult and PollResult, and the mailbox
 * addresses ControllerState picks for each ROM version.
 */
#include <gtest/gtest.h>

#include "FakeScsi.h"
#include "llf/Mailbox.h"
#include "transport/FirmwareMemory.h"

namespace nalor {
namespace {

using test::Bytes;
using test::Hex;

// The rig's transport shares this controller, so with ROM A selected the helpers below go through
// the unlock, write and lock sequence that MemoryDrive decodes.
struct MemRig : test::Rig<test::MemoryDrive> {
    MemRig() { controller.selectMailbox(kRomA); }
};

TEST(FirmwareMemory, WriteDwordUnlocksWritesAndLocks) {
    MemRig rig;
    ASSERT_EQ(WriteFwDword(rig.transport, rig.slot, 0xFFF600CC, 0x1D), 0);
    const auto& c = rig.scsi.commands;
    // The five commands are three unlock codes (0xEA at indices 0..2), the 0xE1 write at index 3
    // and the 0xEA lock with address 0.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[3].opcode, 0xE1);
    EXPECT_EQ(c[3].paramA, 0);
    EXPECT_EQ(c[3].count, 1);
    EXPECT_EQ(c[4].opcode, 0xEA);
    EXPECT_EQ(c[4].address, 0u);
    // MemoryDrive counts this only for data written while it is not unlocked, so zero shows the
    // three codes arrived in order before the data phase.
    EXPECT_EQ(rig.scsi.writesWhileLocked, 0);
    // The dword is stored little-endian at the start of the block keyed by its own address.
    auto block = rig.scsi.memory.at(0xFFF600CC);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 5), Hex("1D 00 00 00 00"));
    // The expected texts carry a doubled space because this prefix ends in a space and each
    // message begins with one.
    const std::string prefix = "[Write FW addr=fff600cc, value=1d] ==> ";
    EXPECT_TRUE(rig.trace.contains(prefix + " Unlock VCMD before write OK!!\n\n"));
    EXPECT_TRUE(rig.trace.contains(prefix + " Write FW RAM OK!!\n"));
    // The lock message must be the last record, so nothing is traced after locking.
    EXPECT_EQ(rig.trace.records().back().text, prefix + " Lock VCMD OK ");

    uint32_t value = 0;
    ASSERT_EQ(ReadFwDword(rig.transport, rig.slot, 0xFFF600CC, value), 0);
    EXPECT_EQ(value, 0x1Du);
    // Dword access uses parameter 0, while the block test below expects 1.
    EXPECT_EQ(rig.scsi.commands.back().paramA, 0);
}

TEST(FirmwareMemory, FailuresStopBeforeTheLockAndMarkBlockWrites) {
    struct Case {
        const char* name;
        uint8_t failOpcode;
        uint32_t failAddress;
        bool block;
        bool lockSent;
        int32_t slotError;
    };
    // Each case fails one phase-1 command: one of the unlock codes, the 0xE1 write at the target,
    // or the lock (address 0). Every case returns 2. lockSent is true only when the lock itself
    // failed, which shows that earlier failures skip the lock. Only block writes get 255 in
    // failureCode, and only for failures after unlocking.
    const Case cases[] = {
        {"dword unlock", 0xEA, 0x00A3C517, false, false, 0},
        {"dword write", 0xE1, 0x80000000, false, false, 0},
        {"dword lock", 0xEA, 0, false, true, 0},
        {"block unlock", 0xEA, 0x004E92D8, true, false, 0},
        {"block write", 0xE1, 0x80000000, true, false, 255},
        {"block lock", 0xEA, 0, true, true, 255},
    };
    for (const auto& c : cases) {
        MemRig rig;
        // The lambda holds the loop's case by reference, which is fine because it only runs within
        // this iteration.
        rig.scsi.failCommand = [&](const test::MemoryDrive::Command& cmd) {
            return cmd.opcode == c.failOpcode && cmd.address == c.failAddress;
        };
        SectorBuffer block{};
        int32_t failureCode = 0;
        const int rc = c.block ? WriteFwBlock(rig.transport, rig.slot, 0x80000000, block, failureCode)
                               : WriteFwDword(rig.transport, rig.slot, 0x80000000, 1);
        EXPECT_EQ(rc, 2) << c.name;
        // MemoryDrive logs a command before failing it, so a failed lock still shows as the last
        // command.
        const bool lockSent = !rig.scsi.commands.empty() && rig.scsi.commands.back().opcode == 0xEA &&
                              rig.scsi.commands.back().address == 0;
        EXPECT_EQ(lockSent, c.lockSent) << c.name;
        EXPECT_EQ(failureCode, c.slotError) << c.name;
    }
}

TEST(FirmwareMemory, BlockWriteAndReadUseParameterOne) {
    MemRig rig;
    SectorBuffer block;
    // Byte i holds i mod 256, so a fault at any offset shows up in the readback.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
    int32_t failureCode = 0;
    ASSERT_EQ(WriteFwBlock(rig.transport, rig.slot, 0x80400000, block, failureCode), 0);
    EXPECT_EQ(failureCode, 0);
    EXPECT_EQ(rig.scsi.commands[3].paramA, 1);
    // The block path traces without an address prefix, so its last record is the bare lock
    // message.
    EXPECT_EQ(rig.trace.records().back().text, " Lock VCMD OK ");
    SectorBuffer back{};
    ASSERT_EQ(ReadFwBlock(rig.transport, rig.slot, 0x80400000, back), 0);
    EXPECT_EQ(back, block);
    EXPECT_EQ(rig.scsi.commands.back().opcode, 0xED);
    EXPECT_EQ(rig.scsi.commands.back().paramA, 1);
    // The single write accounts for all four: three unlock codes plus its lock.
    EXPECT_EQ(rig.scsi.count(0xEA), 4u);  // reads neither unlock nor lock
}

TEST(FirmwareMemory, RomBWritesWithoutVcmd) {
    test::Rig<test::ScriptedScsi> rig;
    rig.controller.setIdentifiedRomOnce(kRomB);
    // Four zero words and then 0x1234 feed the five reads that come before the write, in order.
    for (int i = 0; i < 4; ++i) rig.scsi.cannedReads.push_back(Bytes(4));
    rig.scsi.cannedReads.push_back(Hex("34 12 00 00"));
    ASSERT_EQ(WriteFwDword(rig.transport, rig.slot, 0xFFF600E0, 0xFD), 0);
    ASSERT_EQ(rig.scsi.transfers.size(), 7u);  // five knock reads, the scrambled sector, the data
    // The value travels little-endian at the start of the seventh transfer's payload.
    EXPECT_EQ(GetLe32(rig.scsi.transfers[6].out.data()), 0xFDu);
}

TEST(FirmwareResult, PollsTheMailboxThreeTimes) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        int failNth;
        int result;
        uint32_t value;
        int32_t slotError;
        size_t transfers;
    };
    const Bytes busy = Hex("01 00 00 00"), done = Hex("00 00 00 00"), answer = Hex("78 56 00 00");
    // Each mailbox read takes two transfers, the command sector and its data. A poll reads word 0
    // until it is zero, then word 3 gives the value. Done at once is 2 reads (4 transfers), done
    // on the third poll is 3 + 1 reads (8 transfers), and three busy polls with no result read
    // give 6 transfers and -3. failNth 4 fails the data phase of the second read.
    const Case cases[] = {
        {"done at once", {done, answer}, 0, 0, 0x5678, 0, 4},
        {"done on third poll", {busy, busy, done, answer}, 0, 0, 0x5678, 0, 8},
        {"busy three times", {busy, busy, busy}, 0, -3, 0xAAAA, 255, 6},
        {"command word unreadable", {busy}, 4, 2, 0xAAAA, 255, 4},
        {"result word unreadable", {done}, 4, 2, 0xAAAA, 255, 4},
    };
    for (const auto& c : cases) {
        test::Rig<test::ScriptedScsi> rig;
        rig.controller.selectMailbox(kRomA);
        rig.scsi.cannedReads.assign(c.replies.begin(), c.replies.end());
        rig.scsi.failNth = c.failNth;
        // The 0xAAAA sentinel shows that value is written only on success.
        uint32_t value = 0xAAAA;
        EXPECT_EQ(FirmwareResult(rig.transport, rig.slot, value), c.result) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(rig.slot.errorCode, 0) << c.name;  // the caller records the failure
        EXPECT_EQ(rig.scsi.transfers.size(), c.transfers) << c.name;
        // Polls follow one another without sleeping on the clock.
        EXPECT_EQ(rig.clock.sleepCount(), 0u) << c.name;
        EXPECT_EQ(GetLe32(&rig.scsi.transfers[0].out[16]), 0xFFF600CCu) << c.name;  // gulLLFtrans[0] on ROM A
        if (c.result == 0) {
            // The second-last transfer is the command sector of the result read, so it names word
            // 3.
            EXPECT_EQ(GetLe32(&rig.scsi.transfers[c.transfers - 2].out[16]), 0xFFF600D8u) << c.name;
        }
        // The run's poll records 255 for the port when the firmware result could not be had.
        test::Rig<test::ScriptedScsi> runRig;
        runRig.controller.selectMailbox(kRomA);
        runRig.scsi.cannedReads.assign(c.replies.begin(), c.replies.end());
        runRig.scsi.failNth = c.failNth;
        // PollResult returns true only when FirmwareResult returns 0, and it writes 255 to the
        // slot's errorCode on failure, which FirmwareResult itself never does.
        EXPECT_EQ(PollResult(runRig.transport, runRig.slot, value), c.result == 0) << c.name;
        EXPECT_EQ(runRig.slot.errorCode, c.slotError) << c.name;
    }
}

TEST(Mailbox, AddressesFollowTheRomVersion) {
    ControllerState state;
    // A fresh state and an unknown ROM version both use 0xFFF60000 for word 0 and for the
    // second-time address.
    EXPECT_EQ(state.mailbox().word(0), 0xFFF60000u);
    state.selectMailbox(0x12345678);
    EXPECT_EQ(state.mailbox().word(0), 0xFFF60000u);
    EXPECT_EQ(state.mailbox().secondTimeAddress(), 0xFFF60000u);
    state.selectMailbox(kRomA);
    EXPECT_EQ(state.mailbox().word(0), 0xFFF600CCu);
    // Word 3 lies 12 bytes after word 0 (0xCC + 0x0C = 0xD8), so words are 4 bytes apart.
    EXPECT_EQ(state.mailbox().word(3), 0xFFF600D8u);
    EXPECT_EQ(state.mailbox().secondTimeAddress(), 0xFFF60252u);
    state.selectMailbox(kRomB);
    EXPECT_EQ(state.mailbox().word(0), 0xFFF600E0u);
    EXPECT_EQ(state.mailbox().secondTimeAddress(), 0xFFF60256u);
    state.selectMailbox(kRomC);
    // ROM C shares ROM B's word 0.
    EXPECT_EQ(state.mailbox().word(0), 0xFFF600E0u);
}

}  // namespace
}  // namespace nalor
