// The "Flash Data" page's operations: its buffers and patterns, and reads, writes, erases and
// BE information on a simulated drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/SimLlfFirmwareTool.h"
#include "tools/FlashPageSession.h"
#include "tools/FlashToolRig.h"

namespace nalor {
namespace {

using flashtest::FlashRig;

// Each case also pins bytes 511 and 512, either side of the first sector boundary, so a pattern
// that breaks off there shows; Ascending, for example, must give 0xFF then 0x00.
TEST(FlashPageSession, PatternsFillEverySector) {
    struct Case {
        PagePattern pattern;
        std::vector<uint8_t> head;  // bytes 0-3
        uint8_t at511, at512, atEnd;
    };
    const Case cases[] = {
        {PagePattern::Ascending, {0x00, 0x01, 0x02, 0x03}, 0xFF, 0x00, 0xFF},
        {PagePattern::Descending, {0xFF, 0xFE, 0xFD, 0xFC}, 0x00, 0xFF, 0x00},
        {PagePattern::Zeros, {0, 0, 0, 0}, 0x00, 0x00, 0x00},
        {PagePattern::Ones, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFF, 0xFF, 0xFF},
        {PagePattern::FiftyFiveAa, {0x55, 0xAA, 0x55, 0xAA}, 0xAA, 0x55, 0xAA},
        {PagePattern::FiveAA5, {0x5A, 0xA5, 0x5A, 0xA5}, 0xA5, 0x5A, 0xA5},
    };
    // One session serves every case, so each fill must overwrite the whole buffer: Ones after
    // Zeros has to turn the last byte from 0x00 to 0xFF.
    FlashPageSession session;
    for (const Case& c : cases) {
        session.fillPattern(c.pattern);
        const std::vector<uint8_t>& data = session.pageData();
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 4), c.head);
        EXPECT_EQ(data[511], c.at511);
        EXPECT_EQ(data[512], c.at512);
        EXPECT_EQ(data.back(), c.atEnd);
    }
    // Before the first preparation the dump shows 1024 bytes.
    EXPECT_EQ(session.shownBytes(), 1024u);
}

TEST(FlashPageSession, EditKeepsTheOldByteAsReferenceAndClearEmptiesAll) {
    FlashRig rig;
    FlashPageSession session;
    session.fillPattern(PagePattern::Ascending);
    session.editByte(7, 0x99);
    EXPECT_EQ(session.pageData()[7], 0x99);
    // The reference keeps 0x07, the Ascending value from before the edit, while the data holds the
    // new 0x99.
    EXPECT_EQ(session.pageRef()[7], 0x07);
    // kPageBufferSize is one past the last valid index, the first offset that must change nothing.
    session.editByte(kPageBufferSize, 1);  // beyond the buffer: ignored
    // A recorded line before clear shows that clear empties the page's line list through the
    // environment as well as both buffers.
    rig.lines.add("x");
    session.clear(rig.env);
    EXPECT_TRUE(rig.lines.lines.empty());
    EXPECT_TRUE(std::all_of(session.pageData().begin(), session.pageData().end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(session.pageRef().begin(), session.pageRef().end(), [](uint8_t b) { return b == 0; }));
}

// A good block of BE 0, CE 1, CH 0 (chip 2) from block 2000 on, away from the system area.
int FreeBlock(FlashRig& rig) {
    const sim::SimNand nand = rig.nand();
    // Chip 2 of BE 0 is CE 1 on channel 0, the same 2 x CE + CH numbering the analysis tests use.
    const int ce = nand.ceIndex(0, 2);
    uint32_t block = 2000;
    while (nand.isBad(ce, block)) ++block;
    return int(block);
}

// The drive is formatted first so that its system area exists and the chosen block is erased and
// good.
TEST(FlashPageSession, WriteReadEraseRoundTripAfterAWholeRun) {
    FlashRig rig;
    ASSERT_TRUE(rig.format());
    FlashPageSession session;
    FlashPageAddress address;
    address.ce = 1;
    address.block = FreeBlock(rig);
    address.page = 3;

    session.fillPattern(PagePattern::FiftyFiveAa);
    ASSERT_TRUE(session.write(rig.env, address));
    // The first operation on the port prepares it, which installs the FA code and logs the
    // "Install FA Code." line below.
    EXPECT_TRUE(session.faInstalled(0));
    // 64 KiB gangs in word mode: 32 sectors per transfer.
    EXPECT_EQ(session.transferSectors(), 32);
    // The dump grows from 1024 bytes to one transfer: 32 sectors of 512 bytes, 16384 bytes.
    EXPECT_EQ(session.shownBytes(), 32u * 512);
    EXPECT_EQ(session.pagesPerBlock(), 256);
    const std::string block = [&] {
        char text[8];
        // Blocks print in hex with at least two digits, so block 2000 shows as 0x7D0.
        std::snprintf(text, sizeof text, "0x%02X", unsigned(address.block));
        return std::string(text);
    }();
    EXPECT_EQ(rig.lines.lines, (std::vector<std::string>{"Install FA Code.\r\n",
                                                         "Write Pass => BE:0x00 CE:0x01 CH:0x00 Block:" + block +
                                                             " Page:0x03 \n"}));
    // Only the first 32 sectors are kept, since that is all one transfer fills.
    const std::vector<uint8_t> written(session.pageData().begin(), session.pageData().begin() + 32 * 512);

    // The second operation on the port does not prepare again.
    rig.lines.clear();
    // Clearing zeroes the buffer, so the comparison below can only pass if the read refilled it.
    session.clear(rig.env);
    ASSERT_TRUE(session.read(rig.env, address));
    EXPECT_EQ(std::vector<uint8_t>(session.pageData().begin(), session.pageData().begin() + 32 * 512), written);
    // After a read the reference equals the data, so later edits are measured against what the
    // flash returned.
    EXPECT_EQ(session.pageRef(), session.pageData());
    EXPECT_EQ(rig.lines.count("Install FA Code."), 0u);
    EXPECT_EQ(rig.lines.count("Read Fail"), 0u);
    // A programmed page comes back with a few corrected bits, which the pass line names.
    const uint32_t corrected = rig.drive->peek32(sim::kSimRegCorrectedBits);
    EXPECT_NE(corrected, 0u);
    char passLine[96];
    std::snprintf(passLine, sizeof passLine, " Page:0x03 Error Bit: 0x%02X\n", unsigned(corrected));
    EXPECT_EQ(rig.lines.count("Read Pass => BE:0x00 CE:0x01 CH:0x00 Block:" + block + passLine), 1u);

    // A page written twice fails with the flash status.
    ASSERT_FALSE(session.write(rig.env, address));
    EXPECT_EQ(rig.lines.lines.back(),
              "Write Fail => BE:0x00 CE:0x01 CH:0x00 Block:" + block + " Page:0x03 Flash_STS: 0xE1 \n");

    // The erased page next to it reads 0xFF; after an erase so does the written one.
    address.page = 4;
    ASSERT_TRUE(session.read(rig.env, address));
    EXPECT_TRUE(std::all_of(session.pageData().begin(), session.pageData().begin() + 32 * 512,
                            [](uint8_t b) { return b == 0xFF; }));
    ASSERT_TRUE(session.erase(rig.env, address));
    EXPECT_EQ(rig.lines.lines.back(), "Erase Pass.\r\n");
    address.page = 3;
    ASSERT_TRUE(session.read(rig.env, address));
    EXPECT_EQ(session.pageData()[0], 0xFF);
    EXPECT_FALSE(session.readBusy());
}

// The profile makes page 6 of block 2000 on chip 2 fail, which is BE 0 CE 1 CH 0 here; the read
// covers pages 5 to 7 twice.
TEST(FlashPageSession, AFailedPageFailsTheRestOfTheRead) {
    FlashRig rig("rom-a,read-fail=0:2:2000:6");
    FlashPageSession session;
    FlashPageAddress address;
    address.ce = 1;
    address.block = 2000;
    address.page = 5;
    address.range = 3;
    address.loop = 2;
    EXPECT_FALSE(session.read(rig.env, address));
    // In loop 1 page 5 leaves no line, page 6 fails with its ECC status and page 7 is reported
    // failed with zero status; in loop 2 even page 5 fails, so the failure carries over into later
    // loops.
    const std::vector<std::string> expected{
        "Install FA Code.\r\n",
        "=========== >> Loop Count1 <<===========\n",
        "Read Fail => BE:0x00 CE:0x01 CH:0x00 Block:0x7D0 Page:0x06 ECC_STS: 0x1F Error Bit: 0x48\n",
        "Read Fail => BE:0x00 CE:0x01 CH:0x00 Block:0x7D0 Page:0x07 ECC_STS: 0x00 Error Bit: 0x00\n",
        "=========== >> Loop Count2 <<===========\n",
        "Read Fail => BE:0x00 CE:0x01 CH:0x00 Block:0x7D0 Page:0x05 ECC_STS: 0x00 Error Bit: 0x00\n",
        "Read Fail => BE:0x00 CE:0x01 CH:0x00 Block:0x7D0 Page:0x06 ECC_STS: 0x1F Error Bit: 0x48\n",
        "Read Fail => BE:0x00 CE:0x01 CH:0x00 Block:0x7D0 Page:0x07 ECC_STS: 0x00 Error Bit: 0x00\n",
    };
    EXPECT_EQ(rig.lines.lines, expected);
}

// The event pump runs during the read, once per page of the two-page range, and each nested read
// must return false without logging anything.
TEST(FlashPageSession, AReadStartedDuringAReadIsIgnored) {
    FlashRig rig;
    FlashPageSession session;
    FlashPageAddress address;
    address.range = 2;
    std::vector<bool> inner;
    session.setEventPump([&] {
        EXPECT_TRUE(session.readBusy());
        inner.push_back(session.read(rig.env, address));
    });
    session.fillPattern(PagePattern::Ones);
    EXPECT_TRUE(session.read(rig.env, address));
    EXPECT_EQ(inner, (std::vector<bool>{false, false}));
    EXPECT_EQ(rig.lines.lines, (std::vector<std::string>{"Install FA Code.\r\n"}));
    EXPECT_FALSE(session.readBusy());
}

TEST(FlashPageSession, PortChecksAndBeInfo) {
    FlashRig rig;
    FlashPageSession session;
    FlashPageAddress address;
    rig.selected = -1;
    // Even with no port selected, the FA code line comes before the port failure.
    EXPECT_FALSE(session.beInfo(rig.env, address));
    EXPECT_EQ(rig.lines.lines,
              (std::vector<std::string>{"Install FA Code.\r\n", "Select port fail, please scan again.\r\n"}));

    rig.selected = 0;
    address.be = 1;
    // BE 1 is read from the simulator's kSimBeInfo1 area, whose first 1024 bytes the page data
    // must match.
    ASSERT_TRUE(session.beInfo(rig.env, address));
    EXPECT_EQ(rig.lines.lines.back(), "Read BE Info.\r\n");
    std::vector<uint8_t> expected(1024);
    rig.drive->peekMemory(sim::kSimBeInfo1, expected.data(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(session.pageData().begin(), session.pageData().begin() + 1024), expected);
    EXPECT_EQ(session.pageRef(), session.pageData());

    // A prepared port whose drive went away is reported, not opened.
    rig.present = false;
    EXPECT_FALSE(session.beInfo(rig.env, address));
    EXPECT_EQ(rig.lines.lines.back(), "Select port 1 is not available.\r\n");
}

TEST(FlashPageSession, SystemBlocksAreNamed) {
    FlashRig rig;
    ASSERT_TRUE(rig.format());
    uint16_t sBlock = 0;
    uint32_t odbtBlock = 0;
    // The test looks inside the simulated firmware to learn where the run put the S block and an
    // ODBT block.
    rig.drive->withFirmware([&](sim::SimFirmware& firmware, sim::SimFirmwareContext&) {
        const auto& llf = dynamic_cast<sim::SimLlfFirmware&>(firmware);
        sBlock = llf.systemArea().sBlocks[0];
        const sim::SimNand& nand = llf.nand();
        const int ce = nand.ceIndex(0, 2);
        uint16_t tag = 0;
        std::vector<uint16_t> entries;
        // The last 256 blocks of chip 2 are scanned for a page 0 that decodes as an ODBT page; the
        // highest matching block wins.
        for (uint32_t b = nand.blocksPerCe() - 256; b < nand.blocksPerCe(); ++b) {
            if (sim::SimLlfFirmware::DecodeOdbtPage(nand.page(ce, b, 0), tag, entries)) odbtBlock = b;
        }
    });
    // Zero means no ODBT page was found, because the scan starts well above block 0.
    ASSERT_NE(odbtBlock, 0u);
    FlashPageSession session;
    FlashPageAddress address;
    std::string holder;
    // The S block is looked up on CE 0, and the ODBT block on CE 1, which is chip 2, where it was
    // found.
    address.block = sBlock;
    ASSERT_TRUE(session.systemBlockAt(rig.env, address, holder));
    EXPECT_EQ(holder, "S block");
    address.ce = 1;
    address.block = int(odbtBlock);
    ASSERT_TRUE(session.systemBlockAt(rig.env, address, holder));
    EXPECT_EQ(holder, "ODBT");
    address.block = FreeBlock(rig);
    ASSERT_TRUE(session.systemBlockAt(rig.env, address, holder));
    // A free user block belongs to no system structure, so the holder comes back empty while the
    // call still succeeds.
    EXPECT_EQ(holder, "");
}

}  // namespace
}  // namespace nalor
