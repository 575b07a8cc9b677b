#include "SimHost.h"

namespace nalor::sim::test {
namespace {

TEST(SimFaults, NthTransferFailsWithEio) {
    SimHost host(Profile("rom-a,fail-transfer=3,fail-transfer=5"));
    Sector s{};
    std::vector<int> results;
    for (int i = 0; i < 6; ++i) results.push_back(host.read(0, s.data(), 512));
    EXPECT_EQ(results, (std::vector<int>{0, 0, EIO, 0, EIO, 0}));
    EXPECT_EQ(host.drive().counters().failedTransfers, 2u);
}

TEST(SimFaults, FailedDataPhaseIsNotTakenForTheNextCommand) {
    // Transfers 1-3 unlock, 4 is the command sector, 5 its data phase.
    SimHost host(Profile("rom-a,fail-transfer=5"));
    host.unlock();
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xE1, 0x80000000, 1, 1)), 0);
    EXPECT_EQ(host.writeSector(kCmdLba, WordSector(7)), EIO);
    // The next command sector is a command again, not the lost data phase.
    EXPECT_EQ(host.readWord(0x80000000), 0u);
    EXPECT_EQ(host.drive().peek32(0x80000000), 0u);
}

TEST(SimFaults, OpcodeFaults) {
    SimHost host(Profile("rom-a,fail-opcode=0xED,check-opcode=0xEB,fail-cdb=0x00"));
    host.drive().poke32(0x80000000, 0x99);
    // fail-opcode: the command sector itself fails and nothing waits for a data phase.
    EXPECT_EQ(host.writeSector(kCmdLba, CommandSector(0xED, 0x80000000, 1, 0)), EIO);
    // check-opcode: the transfer completes with CHECK CONDITION; the command is not carried out.
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xEB, 0, 1, 0)), 0);
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusCheckCondition);
    EXPECT_EQ(host.last.sense[2], 0x0B);
    Sector reply{};
    ASSERT_EQ(host.read(kCmdLba, reply.data(), 512), 0);
    EXPECT_EQ(reply, Sector{});
    // Other opcodes still work; fail-cdb hits every TEST UNIT READY CDB.
    host.unlock();
    EXPECT_EQ(host.transfer(0x00, 0, 0, nullptr, 0, DataDirection::None), EIO);
    EXPECT_EQ(host.backend.testUnitReady(host.handle, 1), 0);  // the ready check is no CDB
}

TEST(SimFaults, CheckAtAnswersThatReadOrWriteWithSenseAndCarriesNothingOut) {
    // Reads and writes are counted where they reach the drive: not the TEST UNIT READY, not
    // the transfer fail-transfer loses on the way (the sixth transfer, the TUR counted).
    SimHost host(Profile("rom-a,check-at=2,check-at=3,check-sense=4/44/01,fail-transfer=6"));
    Sector a{}, b{};
    a.fill(0xA5);
    b.fill(0x5B);
    ASSERT_EQ(host.transfer(0x00, 0, 0, nullptr, 0, DataDirection::None), 0);
    ASSERT_EQ(host.writeSector(10, a), 0);  // 1
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusGood);

    ASSERT_EQ(host.writeSector(10, b), 0);  // 2: the transfer completes, the drive refuses it
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusCheckCondition);
    ASSERT_EQ(host.last.senseLength, 18u);
    EXPECT_EQ(host.last.sense[0], 0x70);  // fixed format, current error
    EXPECT_EQ(host.last.sense[2], 0x04);
    EXPECT_EQ(host.last.sense[7], 10);
    EXPECT_EQ(host.last.sense[12], 0x44);
    EXPECT_EQ(host.last.sense[13], 0x01);
    EXPECT_EQ(host.last.residual, 512);
    Sector stored{};
    host.drive().readSector(10, stored.data());
    EXPECT_EQ(stored, a) << "a refused write changes nothing";

    Sector untouched{};
    untouched.fill(0xEE);
    Sector buffer = untouched;
    ASSERT_EQ(host.read(10, buffer.data(), 512), 0);  // 3: nothing lands in the host's buffer
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusCheckCondition);
    EXPECT_EQ(buffer, untouched);

    EXPECT_EQ(host.read(10, buffer.data(), 512), 0);    // 4
    EXPECT_EQ(host.read(10, buffer.data(), 512), EIO);  // transfer 6, lost
    ASSERT_EQ(host.read(10, buffer.data(), 512), 0);    // 5
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusGood);
    EXPECT_EQ(buffer, a);
    EXPECT_EQ(host.drive().counters().checkConditions, 2u);
}

TEST(SimFaults, CheckAtOnADataPhaseDropsTheWaitingCommand) {
    // Transfers 1-3 unlock, 4 is a memory write's command sector, 5 its data phase.
    SimHost host(Profile("rom-a,check-at=5"));
    host.unlock();
    host.drive().poke32(0x80000010, 0x1234);
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xE1, 0x80000000, 1, 1)), 0);
    ASSERT_EQ(host.writeSector(kCmdLba, WordSector(7)), 0);
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusCheckCondition);
    EXPECT_EQ(host.drive().peek32(0x80000000), 0u);
    // The next command sector is a command, not the refused data phase arriving late.
    EXPECT_EQ(host.readWord(0x80000010), 0x1234u);
    EXPECT_EQ(host.drive().peek32(0x80000000), 0u);
}

TEST(SimFaults, DisappearAfterNTransfersIsForGood) {
    SimHost host(Profile("rom-a,disappear-after=3"));
    Sector s{};
    std::vector<int> results;
    for (int i = 0; i < 5; ++i) results.push_back(host.read(0, s.data(), 512));
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, ENODEV, ENODEV}));
    // Unlike vanish-ready, no number of ready checks brings it back; nor does a new open.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host.backend.testUnitReady(host.handle, 1), ENODEV);
    EXPECT_EQ(host.backend.open("/dev/sg-test").osError, ENOENT);
    EXPECT_EQ(host.transfer(0x00, 0, 0, nullptr, 0, DataDirection::None), ENODEV);
}

TEST(SimFaults, VanishAndNotReadyThenReappear) {
    SimHost host(Profile("rom-a,vanish-ready=2,not-ready=1"));
    std::vector<int> ready;
    for (int i = 0; i < 4; ++i) ready.push_back(host.backend.testUnitReady(host.handle, 1));
    EXPECT_EQ(ready, (std::vector<int>{ENODEV, ENODEV, EBUSY, 0}));

    SimScsiBackend backend;
    backend.plug("/dev/sgx", MakeSimDrive(Profile("rom-b,vanish-open=2")));
    EXPECT_EQ(backend.open("/dev/sgx").osError, ENOENT);
    EXPECT_EQ(backend.open("/dev/sgx").osError, ENOENT);
    EXPECT_EQ(backend.open("/dev/sgx").osError, 0);
}

TEST(SimFaults, MailboxStaysBusyForSomeReadsAfterAStep) {
    SimHost host(Profile("rom-a,busy-reads=2"));
    const uint32_t mailbox = 0xFFF600CC;
    host.unlock();
    ASSERT_EQ(host.writeMemory(mailbox, WordSector(0x07), 0), 0);
    EXPECT_EQ(host.readWord(mailbox), 0x07u);
    EXPECT_EQ(host.readWord(mailbox + 12), 0u);  // other words are not held back
    EXPECT_EQ(host.readWord(mailbox), 0x07u);
    EXPECT_EQ(host.readWord(mailbox), 0u);
}

TEST(SimFaults, RandomFailuresAreDeterministicBySeed) {
    auto pattern = [](const std::string& text) {
        SimHost host(Profile(text));
        Sector s{};
        std::string out;
        for (int i = 0; i < 200; ++i) out += host.read(0, s.data(), 512) == 0 ? '.' : 'x';
        return out;
    };
    std::string a = pattern("rom-a,seed=5,fail-rate=0.2");
    EXPECT_EQ(a, pattern("rom-a,seed=5,fail-rate=0.2"));
    EXPECT_NE(a, pattern("rom-a,seed=6,fail-rate=0.2"));
    auto failures = std::count(a.begin(), a.end(), 'x');
    EXPECT_GT(failures, 15);
    EXPECT_LT(failures, 70);
}

TEST(SimFaults, PowerCycleLosesVolatileState) {
    SimHost host(SimProfileRomA());
    host.unlock();
    ASSERT_EQ(host.writeMemory(0x80000000, WordSector(5), 0), 0);
    Sector s{};
    s[0] = 1;
    ASSERT_EQ(host.writeSector(10, s), 0);
    host.drive().powerCycle();
    EXPECT_FALSE(host.drive().vendorUnlocked());
    EXPECT_EQ(host.drive().peek32(0x80000000), 0u);
    Sector back{};
    ASSERT_EQ(host.read(10, back.data(), 512), 0);
    EXPECT_EQ(back, s);
}

}  // namespace
}  // namespace nalor::sim::test
