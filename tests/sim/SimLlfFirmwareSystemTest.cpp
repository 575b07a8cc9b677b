// The simulated LLF firmware's system-area steps through the mailbox: placement, the group map,
// the content proposal, the writes of ROM A and ROM B, the self-test group, the capacity and the
// faults the profile injects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "SimLlfFirmwareSystemHost.h"
#include "sim/SimDriveState.h"

namespace nalor::sim::test {
namespace {

// An even index reads the low nibble and an odd one the high nibble of byte index / 2. For
// example, index 5 reads the high nibble of byte 2.
uint8_t Nibble(const std::vector<uint8_t>& map, size_t index) {
    return uint8_t(index % 2 ? map[index / 2] >> 4 : map[index / 2] & 0xF);
}

TEST(SimLlfSystemArea, SBlockTakesTheFirstTwoGoodBlocksOfTheSystemCeAndErasesThem) {
    // With blocks 1 and 2 of BE 0, x 0 marked bad, the first two good blocks are 0 and 3.
    SystemHost llf(",bad-block=0:0:1,bad-block=0:0:2");
    EXPECT_EQ(llf.step(0x1B), 0u);
    SimSystemStore s = llf.system();
    EXPECT_TRUE(s.placed);
    EXPECT_EQ(s.sBlocks, (std::array<uint16_t, 2>{0, 3}));
    llf.inspect([](SimLlfFirmware& f) {
        EXPECT_EQ(f.nand().eraseCount(f.nand().ceIndex(0, 0), 0), 1u);
        EXPECT_EQ(f.nand().eraseCount(f.nand().ceIndex(0, 0), 3), 1u);
    });

    // sblock=fail makes step 0x1B answer 1 and leaves nothing placed.
    SystemHost none(",sblock=fail");
    EXPECT_EQ(none.step(0x1B), 1u);
    EXPECT_FALSE(none.system().placed);
}

TEST(SimLlfSystemArea, SystemGroupsAvoidTheSBlockAndEraseOnlyWithBit16) {
    SystemHost llf;
    ASSERT_EQ(llf.step(0x1B), 0u);
    // Bit 16 of the code is clear here, so the groups are chosen without being erased.
    EXPECT_EQ(llf.step(0x1C, 0x1234), 1u);  // bank 0 without erasing
    SimSystemStore s = llf.system();
    EXPECT_TRUE(s.groupsPlaced);
    // The S block takes blocks 0 and 1 on this defect-free flash, so the groups start at block 2.
    EXPECT_EQ(s.groups, (std::array<uint16_t, 4>{2, 3, 4, 5}));
    llf.inspect([](SimLlfFirmware& f) { EXPECT_EQ(f.nand().eraseCount(f.nand().ceIndex(0, 1), 2), 0u); });

    // Bank 3 lies on BE 1, die 1 of CE 0: blocks 4152 + g of x 0 and x 1, erased.
    EXPECT_EQ(llf.step(0x1C | 3u << 8 | 1u << 16, 0x1234), 1u);
    // Blocks 4152..4155 of bank 3 are erased on both x 0 and x 1, and 4156 is left alone, matching
    // four groups.
    llf.inspect([](SimLlfFirmware& f) {
        EXPECT_EQ(f.nand().eraseCount(f.nand().ceIndex(1, 1), 4152), 1u);
        EXPECT_EQ(f.nand().eraseCount(f.nand().ceIndex(1, 0), 4155), 1u);
        EXPECT_EQ(f.nand().eraseCount(f.nand().ceIndex(1, 0), 4156), 0u);
    });
}

TEST(SimLlfSystemArea, AGroupThatCannotBePlacedAnswersTheCountsOfBothChannels) {
    struct Case {
        const char* profile;
        uint32_t bank;
        uint32_t result;
    };
    // A bank that is placed answers 1 and a bank that does not exist answers 0. A failure answers
    // one 16-bit count per channel in each half of the word; the injected case 3:3:5 gives 5 << 16
    // | 3.
    const Case cases[] = {
        {",no-group=3:3:5", 3, 0x00050003},              // the injected answer
        {",no-group=3:3:5", 2, 1},                        // other banks are placed
        {",defects=0:1:8304", 0, 4152u << 16},            // channel 1 of bank 0 has no good block
        {",defects=0:2:8304", 4, 4152},                   // bank 4: BE 0, CE 1, die 0; channel 0 bad
        {",be=1,chip=1,dies=1,blocks-per-die=130", 1, 0}, // no such bank
    };
    // Each case gets its own host, since the profile decides the flash.
    for (const Case& c : cases) {
        SystemHost llf(c.profile);
        EXPECT_EQ(llf.step(0x1C | c.bank << 8, 0), c.result) << c.profile;
    }
}

TEST(SimLlfSystemArea, GroupMapShowsBadBlocksAndTheSystemAreaInControllerWordOrder) {
    SystemHost llf(",bad-block=0:0:5,bad-block=1:1:7,bad-block=0:0:4200");
    // 2076 groups, 8 banks and 2 CEs per package, in the layout of the geometry word.
    EXPECT_EQ(llf.step(0x04), 2076u | 8u << 16 | 2u << 24);
    // 8 banks × 2076 groups, one nibble each, is 8304 bytes. Rounded up to whole kilobytes, that
    // is (8304 + 1023) / 1024 × 1024 = 9216 bytes.
    const size_t bytes = (8 * 2076 / 2 + 1023) / 1024 * 1024;
    std::vector<uint8_t> map = llf.readReversed(kSimGroupMap, bytes);
    // Map bank 0: units 0/1 the channels of BE 0, units 2/3 those of BE 1 (CE 0, die 0).
    EXPECT_EQ(Nibble(map, 5), 0xEu);
    EXPECT_EQ(Nibble(map, 7), 0x7u);
    EXPECT_EQ(Nibble(map, 6), 0xFu);
    // 4200 - 4152 = 48, so the defect sits at group 48 of map bank 1.
    EXPECT_EQ(Nibble(map, 2076 + 48), 0xEu);  // map bank 1 is die 1: block 4152 + 48
    // Step 0x04 also fills the firmware block and the transfer area.
    EXPECT_NE(llf.read(kSimFirmwareBlock, 4), std::vector<uint8_t>(4, 0));
    EXPECT_NE(llf.read(kSimTransferArea, 4), std::vector<uint8_t>(4, 0));

    // After placement the S block (blocks 0 and 1 of x 0) and the groups are out of the map.
    llf.place(1);
    map = llf.readReversed(kSimGroupMap, bytes);
    EXPECT_EQ(Nibble(map, 0), 0xEu);
    EXPECT_EQ(Nibble(map, 1), 0xEu);
    // Groups clear both BE 0 bits (0xC). Block 5 is bad on x 0, so the fourth group moves to block
    // 6, and group 5 keeps its 0xE.
    for (size_t g : {2, 3, 4, 6}) EXPECT_EQ(Nibble(map, g), 0xCu) << g;  // group 5 is bad on x 0
    EXPECT_EQ(Nibble(map, 8), 0xFu);

    SystemHost narrow(",word=0");
    narrow.step(0x04);
    // With word=0 only the channel-0 units of each BE are set, so group 9 reads bits 0 and 2
    // (0x5).
    EXPECT_EQ(Nibble(narrow.readReversed(kSimGroupMap, 1024), 9), 0x5u);
}

TEST(SimLlfSystemArea, ContentProposalCarriesTheSystemBlocksAndTheSlcTable) {
    SystemHost llf;
    llf.place();
    EXPECT_EQ(llf.step(0x1E), 0u);
    std::vector<uint8_t> image = llf.paramBlock();
    // The big-endian words from offset 220 hold S blocks 0 and 1, then groups 2, 3, 4 and 5, with
    // a zero word between the groups.
    const uint16_t expected[] = {0, 1, 2, 0, 3, 0, 4, 0, 5};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(GetBe16(&image[220 + 2 * i]), expected[i]) << 220 + 2 * i;
    // A fresh proposal fills the SLC table at bytes 928..991 with 0..63.
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(image[928 + i], i);
    EXPECT_EQ(image[0x119], 4u);  // the firmware's own block: gubCENum

    // A block proposed with step 0x20 is kept, with the host's changes and its SLC table.
    SystemHost kept;
    // Step 0x20 proposes the firmware's own block first. The host then edits it, and step 0x1E
    // must keep those edits.
    kept.step(0x20);
    image = kept.paramBlock();
    image[100] = 0xA5;
    image[928] = 9;
    kept.setParamBlock(image);
    kept.place();
    kept.step(0x1E);
    image = kept.paramBlock();
    EXPECT_EQ(image[100], 0xA5);
    EXPECT_EQ(image[928], 9u);
    // Byte 929 stays 0 instead of the 1 of a fresh table, so the kept block's table is used as it
    // stands.
    EXPECT_EQ(image[929], 0u);
    // Offset 236 is word 8 from 220, the fourth group, block 5.
    EXPECT_EQ(GetBe16(&image[236]), 5u);
}

TEST(SimLlfSystemArea, RomAWritesTheWholeSystemAreaFromSdram) {
    SystemHost llf;
    llf.place();
    llf.step(0x1E);
    std::vector<uint8_t> image = llf.paramBlock();
    // The model, serial and firmware fields sit at 404, 444 and 464, the offsets that are read
    // back from the S block.
    std::memcpy(&image[404], "MODEL X ", 8);
    std::memcpy(&image[444], "SN123", 5);
    std::memcpy(&image[464], "FW1", 3);
    llf.setParamBlock(image);
    std::vector<uint8_t> code(1024);
    // i * 3 wraps modulo 256 through the uint8_t cast, which gives a pattern that is easy to
    // recognise.
    for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 3);
    // Code pages are 0x10000 bytes apart, so this writes the start of code page 1.
    llf.writeBytes(kSimRuntimeCode + 0x10000, code);  // code page 1

    EXPECT_EQ(llf.step(0x22), 0u);
    std::array<uint8_t, 1024> sBlock{};
    ASSERT_TRUE(llf.sBlock(sBlock));
    EXPECT_EQ(std::memcmp(&sBlock[404], "MODEL X ", 8), 0);
    EXPECT_EQ(std::memcmp(&sBlock[444], "SN123", 5), 0);
    EXPECT_EQ(std::memcmp(&sBlock[464], "FW1", 3), 0);
    // Both S block copies hold the parameter block in page 0 and back-door data up to page 6, with
    // nothing in page 7.
    for (uint32_t block : {0u, 1u}) {
        EXPECT_EQ(llf.page(block, 0).area, kSimAreaSBlock);
        EXPECT_EQ(llf.page(block, 0).data.size(), 1024u);
        EXPECT_EQ(llf.page(block, 6).data.size(), 2048u);  // the last back-door page
        EXPECT_EQ(llf.page(block, 7).area, 0u);
    }
    // Parameter groups: the block, the transfer area's 111 sectors, the group map, the table.
    for (uint32_t block : {2u, 4u}) {
        EXPECT_EQ(llf.page(block, 0).area, kSimAreaParaGroup);
        // 111 sectors × 512 = 56832 bytes in page 1 of each parameter group.
        EXPECT_EQ(llf.page(block, 1).data.size(), 111u * 512);
        EXPECT_EQ(llf.page(block, 2).data.size(), 65536u);
        // 130 sectors are 66560 bytes, more than one 65536-byte page, so the table takes pages 3
        // and 4 and page 5 stays empty.
        EXPECT_EQ(llf.page(block, 4).area, kSimAreaParaGroup);  // table: 130 sectors, 2 pages
        EXPECT_EQ(llf.page(block, 5).area, 0u);
    }
    for (uint32_t block : {3u, 5u}) {
        // Both code groups, blocks 3 and 5, get the code. Page 1 must begin with the 1024 bytes
        // written to code page 1.
        const SimSystemPage page = llf.page(block, 1);
        EXPECT_EQ(page.area, kSimAreaCodeGroup);
        ASSERT_GE(page.data.size(), code.size());
        EXPECT_TRUE(std::equal(code.begin(), code.end(), page.data.begin()));
        // 462 × 512 = 236544 bytes, which needs four 64 KiB pages (0..3), so page 4 stays empty.
        EXPECT_EQ(llf.page(block, 3).area, kSimAreaCodeGroup);  // 462 sectors: 4 pages
        EXPECT_EQ(llf.page(block, 4).area, 0u);
    }
}

TEST(SimLlfSystemArea, RomAWriteFailuresAnswerTheirCodeAndTheInjectedOneWritesNothing) {
    struct Case {
        const char* profile;
        bool place;
        uint32_t result;
    };
    const Case cases[] = {
        {",sysarea-result=0x88", true, 0x88},
        {",page-fail=code:1", true, 0x48},
        {",program-fail=0:0:1", true, 0x48},  // S block copy 1 cannot be programmed
        {"", false, 0x48},                    // nothing placed
    };
    // A fresh host per case; the unplaced case skips the placement, so step 0x22 has no blocks to
    // write.
    for (const Case& c : cases) {
        SystemHost llf(c.profile);
        if (c.place) llf.place();
        llf.step(0x1E);
        EXPECT_EQ(llf.step(0x22), c.result) << c.profile;
    }
    SystemHost injected(",sysarea-result=0x88");
    injected.place();
    injected.step(0x1E);
    injected.step(0x22);
    // The injected answer stops the write before any page is stored.
    EXPECT_EQ(injected.system().pageCount(), 0u);
}

TEST(SimLlfSystemArea, RomBPagesAreProgrammedFromControllerMemory) {
    SystemHost llf;
    llf.place();
    llf.step(0x1E);
    std::vector<uint8_t> image = llf.paramBlock();
    std::memcpy(&image[404], "ROM B MODEL ", 12);
    llf.setParamBlock(image);

    // Block 1, page 0: 2 sectors from the firmware's own parameter block, which carries the edited
    // model name.
    EXPECT_EQ(llf.program(0x48, 1, 0, 2, kSimAreaSBlock, kSimOwnParamBlock), 0u);
    // 4 sectors make the 2048-byte back-door page 3.
    EXPECT_EQ(llf.program(0x48, 1, 3, 4, kSimAreaSBlock, kSimBackDoor), 0u);
    // 128 sectors × 512 = 65536 bytes, one full group page.
    EXPECT_EQ(llf.program(0x47, 3, 0, 128, kSimAreaCodeGroup, kSimRuntimeCode), 0u);
    // Zero sectors is accepted with 0 but stores nothing, as the area check on block 2 below
    // shows.
    EXPECT_EQ(llf.program(0x47, 2, 0, 0, kSimAreaParaGroup, kSimOwnParamBlock), 0u);  // no sectors
    std::array<uint8_t, 1024> sBlock{};
    ASSERT_TRUE(llf.sBlock(sBlock));
    EXPECT_EQ(std::memcmp(&sBlock[404], "ROM B MODEL ", 12), 0);
    EXPECT_EQ(llf.page(1, 3).data.size(), 2048u);
    EXPECT_EQ(llf.page(3, 0).data.size(), 65536u);
    EXPECT_EQ(llf.page(2, 0).area, 0u);

    // Requests that do not name a page of the system area are refused.
    struct Refused {
        const char* what;
        uint32_t code, block, area, be, ce;
    };
    const Refused refused[] = {
        {"S block step for a group", 0x48, 2, kSimAreaSBlock, 0, 0},
        {"group step with the S block's area", 0x47, 2, kSimAreaSBlock, 0, 0},
        {"code area on a parameter group", 0x47, 2, kSimAreaCodeGroup, 0, 0},
        {"not a system block", 0x47, 9, kSimAreaParaGroup, 0, 0},
        {"another CE", 0x48, 0, kSimAreaSBlock, 0, 1},
        {"no such BE", 0x48, 0, kSimAreaSBlock, 3, 0},
    };
    for (const Refused& r : refused) {
        // Each request that names no valid page of the system area answers 2 and is not stored.
        EXPECT_EQ(llf.program(r.code, r.block, 0, 2, r.area, kSimOwnParamBlock, r.be, r.ce), 2u) << r.what;
    }

    // sblock:1 fails S block copy 1 and 0:0:4 fails block 4 of BE 0, x 0. Copy 0 still programs,
    // and the two failing writes answer 1.
    SystemHost failing(",page-fail=sblock:1,program-fail=0:0:4");
    failing.place();
    EXPECT_EQ(failing.program(0x48, 0, 0, 2, kSimAreaSBlock, kSimOwnParamBlock), 0u);
    EXPECT_EQ(failing.program(0x48, 1, 0, 2, kSimAreaSBlock, kSimOwnParamBlock), 1u);
    EXPECT_EQ(failing.program(0x47, 4, 0, 128, kSimAreaParaGroup, kSimOwnParamBlock), 1u);
}

TEST(SimLlfSystemArea, SelfTestGroupFollowsTheCodeAndCapacityIsTheLastLba) {
    SystemHost llf;
    llf.place();
    llf.step(0x1E);
    EXPECT_EQ(llf.step(0x22), 0u);
    // Step 0x23 appends the self-test group after the four code pages.
    EXPECT_EQ(llf.step(0x23), 0u);
    // In block 3 the self test fills pages 4..7, right after code pages 0..3. Block 5 reaches page
    // 7 as well, and page 8 of block 3 stays empty.
    for (uint32_t page = 4; page < 8; ++page) EXPECT_EQ(llf.page(3, page).area, kSimAreaCodeGroup) << page;
    EXPECT_EQ(llf.page(5, 7).area, kSimAreaCodeGroup);
    EXPECT_EQ(llf.page(3, 8).area, 0u);

    SystemHost refused(",selftest-result=0x31");
    refused.place();
    // The injected value is returned as the step's answer.
    EXPECT_EQ(refused.step(0x23), 0x31u);
    SystemHost unplaced;
    // Without placement the self test answers 0x48, the same code the write step uses.
    EXPECT_EQ(unplaced.step(0x23), 0x48u);

    // The answer is the capacity minus one, the last LBA.
    EXPECT_EQ(llf.step(0x25 | 8u << 8), 250069680u - 1);
    EXPECT_EQ(SystemHost(",capacity=0x2001").step(0x25), 0x2000u);  // above the command LBA
    // 0x100000000 - 1 = 0xFFFFFFFF still fits in the 32-bit answer.
    EXPECT_EQ(SystemHost(",capacity=0x100000000").step(0x25), 0xFFFFFFFFu);
}

TEST(SimLlfSystemArea, StateFilesOfTheFirstVersionStillLoadWithoutASystemArea) {
    const char* root = std::getenv("NALOR_TEST_TMP");
    const std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") / "simstate";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "system-v1.bin").string();
    SystemHost fresh;
    std::string error;
    ASSERT_TRUE(SaveSimDriveState(fresh.host.drive(), path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    // Without the empty system-area section (flags, 6 block numbers, page, count) and the checksum.
    bytes.resize(bytes.size() - 8 - 19);
    bytes[8] = 1;
    // 64-bit FNV-1a: xor each byte, then multiply. The result is appended low byte first as the
    // new checksum.
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(h >> (8 * i)));
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   std::streamsize(bytes.size()));

    // The drive has a written system area before the load, so the checks below show that an old
    // file clears it instead of leaving it.
    SystemHost written;
    written.place();
    written.step(0x1E);
    ASSERT_EQ(written.step(0x22), 0u);
    ASSERT_TRUE(LoadSimDriveState(written.host.drive(), path, error)) << error;
    EXPECT_FALSE(written.system().placed);
    EXPECT_EQ(written.system().pageCount(), 0u);
}

TEST(SimLlfSystemArea, FaultKeysRejectBadValues) {
    // Each text has one malformed or out-of-range fault value, and each must fail with "bad
    // value".
    for (const char* text : {"rom-a,sblock=maybe", "rom-a,no-group=1:1:0", "rom-a,no-group=1:2", "rom-a,no-group=256:0:0",
                             "rom-a,sysarea-result=0", "rom-a,selftest-result=x", "rom-a,page-fail=boot:0",
                             "rom-a,page-fail=code:2", "rom-a,page-fail=code"}) {
        SimProfile profile;
        std::string error;
        EXPECT_FALSE(ParseSimProfile(text, profile, error)) << text;
        EXPECT_NE(error.find("bad value"), std::string::npos) << text;
    }
    SimProfile profile;
    std::string error;
    ASSERT_TRUE(ParseSimProfile("rom-b,no-group=2:0:7,page-fail=para:1,sysarea-result=0x88", profile, error)) << error;
    ASSERT_EQ(profile.system.noGroups.size(), 1u);
    // The third field of no-group is its high value.
    EXPECT_EQ(profile.system.noGroups[0].high, 7u);
    EXPECT_EQ(profile.system.pageFails[0].part, SimSystemPart::Para);
    EXPECT_EQ(profile.system.systemAreaResult, 0x88u);
}

}  // namespace
}  // namespace nalor::sim::test
