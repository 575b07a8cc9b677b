/*
 * Checks the sparse simulated memory both directly and through the drive's vendor commands. Byte
 * runs are written and read back at odd addresses that straddle page borders or wrap past the top
 * of the 32-bit space, and untouched memory reads as zero. A page cap turns a write to a fresh
 * page into a check condition, while pages that already exist still accept writes. A three-sector
 * data phase also round-trips through the command LBA.
 */
#include "SimHost.h"
#include "sim/SimMemory.h"

namespace nalor::sim::test {
namespace {

TEST(SimMemory, SparseRoundTripAtOddAddressesAcrossPagesAndTheWrap) {
    SimMemory memory;
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    // Each address starts the 5000-byte run at an odd offset so it crosses page borders; from
    // 0xFFFFFFFE and from 0xFFFFF003 the run passes the top of the 32-bit space and continues from
    // address 0.
    const uint32_t addresses[] = {0x00000FFD, 0x80000001, 0xFFFFFFFE, 0xFFFFF003};
    for (uint32_t address : addresses) {
        memory.write(address, data.data(), data.size());
        std::vector<uint8_t> back(data.size());
        memory.read(address, back.data(), back.size());
        EXPECT_EQ(back, data) << std::hex << address;
    }
    // The write at 0xFFFFFFFE wrapped: its third byte is at address 0.
    uint8_t b = 0;
    // This rewrite is needed because the later run from 0xFFFFF003 also wrapped and overwrote
    // address 0 with its own byte; after three bytes from 0xFFFFFFFE, byte 2 lands on address 0
    // again.
    memory.write(0xFFFFFFFE, data.data(), 3);
    memory.read(0, &b, 1);
    EXPECT_EQ(b, data[2]);
    EXPECT_EQ(memory.read32(0x40000000), 0u);  // never written
    // Only touched pages cost memory: each 5000-byte run spans at most 3 pages.
    EXPECT_LE(memory.pageCount(), 4u * 3u);
}

TEST(SimMemory, CapOnPagesGivesAnErrorInsteadOfExhaustingTheMachine) {
    SimHost host(Profile("rom-a,memory-mib=1"));
    host.unlock();
    // Fill the drive's page budget directly, then a write to a fresh page is refused.
    const uint8_t byte = 1;
    // With memory-mib=1, one byte at each of 256 successive page starts uses up the budget, so the
    // poke to a page never touched before is refused.
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_TRUE(host.drive().pokeMemory(i * SimMemory::kPageSize, &byte, 1));
    }
    EXPECT_FALSE(host.drive().poke32(0x90000000, 1));
    // The vendor write still returns 0 to the host; the refusal shows as CHECK CONDITION with 0x55
    // in sense byte 12, the additional sense code position of fixed-format sense data.
    ASSERT_EQ(host.writeMemory(0x90000000, WordSector(7), 1), 0);
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusCheckCondition);
    EXPECT_EQ(host.last.sense[12], 0x55);
    // Address 0x10 lies in page 0, which the loop already created, so the cap does not stop this
    // write.
    ASSERT_EQ(host.writeMemory(0x00000010, WordSector(7), 1), 0);  // existing pages still take writes
    EXPECT_EQ(host.last.scsiStatus, kScsiStatusGood);
    EXPECT_EQ(host.drive().peek32(0x10), 7u);
}

TEST(SimMemory, VendorCommandsReachOddAddresses) {
    SimHost host(SimProfileRomA());
    host.unlock();
    Sector block{};
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(255 - i);
    // 0x80000FFF is one byte below 0x80001000, so the 512-byte block touches exactly two pages,
    // which memoryPages() then confirms.
    ASSERT_EQ(host.writeMemory(0x80000FFF, block, 1), 0);
    Sector back{};
    host.drive().peekMemory(0x80000FFF, back.data(), back.size());
    EXPECT_EQ(back, block);
    // 0x80001001 is two bytes into the block, so the word read there is block bytes 2 to 5 taken
    // little-endian.
    EXPECT_EQ(host.readWord(0x80001001), Le32(block.data() + 2));
    EXPECT_EQ(host.drive().memoryPages(), 2u);
}

TEST(SimMemory, MultiSectorDataPhase) {
    SimHost host(SimProfileRomA());
    host.unlock();
    std::vector<uint8_t> data(1536);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 8));
    // Opcode 0xE1 with count 3 expects a three-sector data phase, which the 1536-byte write (3 x
    // 512) at the command LBA supplies; 0xED with the same address and count then reads those
    // bytes back.
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xE1, 0x38000, 3, 1)), 0);
    ASSERT_EQ(host.write(kCmdLba, data.data(), uint32_t(data.size())), 0);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(host.writeSector(kCmdLba, CommandSector(0xED, 0x38000, 3, 1)), 0);
    ASSERT_EQ(host.read(kCmdLba, back.data(), uint32_t(back.size())), 0);
    EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace nalor::sim::test
