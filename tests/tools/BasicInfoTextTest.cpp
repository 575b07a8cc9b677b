// The SSD information report's and the saves' pieces that depend on values alone.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "tools/FlashInfo.h"
#include "tools/GroupSaves.h"
#include "tools/SsdInfoText.h"
#include "tools/ToolPreparation.h"
#include "tools/ToolSteps.h"
#include "transport/Transport.h"

namespace nalor {
namespace {

TEST(BasicInfoText, UsedTimeForms) {
    struct Case {
        uint32_t ms;
        const char* line;
    } cases[] = {
        {0, "    Used Time = 0.00 seconds\n"},
        {59500, "    Used Time = 59.50 seconds\n"},
        {60000, "    Used Time = 60.00 seconds\n"},
        {61000, "    Used Time = 01:01.00\n"},
        {3600000, "    Used Time = 60:00.00\n"},
        {3661000, "    Used Time = 01:01:01.00\n"},
        {3725500, "    Used Time = 01:02:05.50\n"},
    };
    // Up to 60 seconds the time is shown in seconds. Past that it is shown as minutes and seconds,
    // and past an hour with hours in front. For example, 3725500 ms is 1 h 2 min 5.5 s, printed as
    // 01:02:05.50. Exactly one hour still prints as 60:00.00.
    for (const Case& c : cases) EXPECT_EQ(UsedTimeLine(c.ms), c.line) << c.ms;
}

TEST(BasicInfoText, PartNameLines) {
    EXPECT_EQ(FlashIniText(0), "None (use Ram code directly)\n");
    EXPECT_EQ(FlashIniText(0x2480), "Fls_FD64G08UCT1-0B_x1\n");
    EXPECT_EQ(FlashIniText(0x2483), "Fls_FD64G08UCT1-0B_x8\n");
    EXPECT_EQ(FlashIniText(0x2486), "Fls_FD64G08UCT1-0B_x4_varerori_110Mhz\n");
    EXPECT_EQ(FlashIniText(0x2487), "Fls_FD64G08UCT1-0B_x4_varerori\n");
    EXPECT_EQ(FlashIniText(0x0008), " (Unrecognized Flash Ini Unique Number = 0x0008)\n");
    EXPECT_EQ(DramIniText(0), "None (default Dram_ESMT_M13S2561616A_32MB)\n");
    EXPECT_EQ(DramIniText(0xE006), "Dram_Samsung_64MB\n");
    EXPECT_EQ(DramIniText(0xE00F), "Dram_Samsung_32768MB\n");
    EXPECT_EQ(DramIniText(0x0012), " (Unrecognized Dram Ini Unique Number = 0x0012\n)");
}

TEST(BasicInfoText, FlashIdLine) {
    const std::array<uint8_t, 5> id{0x2C, 0x88, 0x01, 0xA7, 0xA9};
    // The third argument is a set of flags. Bit 1 alone gives ONFI, bits 1 and 2 give Toggle, bit
    // 14 gives SDR TOGGLE, and no bits give SDR. A package count of 1, 2 or 4 is named SDP, DDP or
    // QDP; 3 gets no name.
    EXPECT_EQ(FlashIdLine(id, 2, 1u << 1), "Flash ID = 2C 88 01 A7 A9 [DDP, 2CE per Package], ONFI Flash\n");
    EXPECT_EQ(FlashIdLine(id, 1, (1u << 2) | (1u << 1)), "Flash ID = 2C 88 01 A7 A9 [SDP, 1CE per Package], Toggle Flash\n");
    EXPECT_EQ(FlashIdLine(id, 4, 1u << 14), "Flash ID = 2C 88 01 A7 A9 [QDP, 4CE per Package], SDR TOGGLE Flash\n");
    EXPECT_EQ(FlashIdLine(id, 3, 0), "Flash ID = 2C 88 01 A7 A9 , 3CE per Package], SDR Flash\n");
}

TEST(BasicInfoText, FieldTextStopsAtNulOrFieldEnd) {
    const uint8_t full[4] = {'A', 'B', 'C', 'D'};
    const uint8_t cut[4] = {'A', 0, 'C', 'D'};
    // Text ends at the first NUL or at the field's length, whichever comes first.
    EXPECT_EQ(FieldText(full, 4), "ABCD");
    EXPECT_EQ(FieldText(cut, 4), "A");
}

TEST(BasicInfoText, RamCodeOffsetInTheCodeFile) {
    EXPECT_EQ(RamCodeFileOffset(kRomA, 0), 0x11000u);  // the 512 KiB image holds both ROMs' code
    EXPECT_EQ(RamCodeFileOffset(kRomA, 1), 0x11000u);
    EXPECT_EQ(RamCodeFileOffset(kRomB, 0), 0x40000u);
    // For rom-b, index 0 gives 0x40000 and index 2 gives 0.
    EXPECT_EQ(RamCodeFileOffset(kRomB, 2), 0u);
}

TEST(BasicInfoText, CodeGroupSizeByRom) {
    EXPECT_EQ(CodeGroupSectors(kRomC), 266);
    EXPECT_EQ(CodeGroupSectors(kRomB), 266);
    EXPECT_EQ(CodeGroupSectors(kRomA), 458);
}

// Writes the group count big-endian at byte 304, the sector shift at 264 and the bank shift at
// 298. Every other byte stays zero.
std::array<uint8_t, 1024> SBlockWith(uint16_t groups, uint8_t sectorShift, uint8_t bankShift) {
    std::array<uint8_t, 1024> s{};
    PutBe16(s.data() + 304, groups);
    s[264] = sectorShift;
    s[298] = bankShift;
    return s;
}

TEST(BasicInfoText, ParamGroupSizeFormula) {
    struct Case {
        uint16_t groups;
        uint8_t sectorShift, bankShift;
        uint16_t sectors;
    } cases[] = {
        // P = 8 * 2076 = 16608: A = 2*8 + 2 = 18; unit 2^5: B = 0 + 2 + 1 = 3; C = 2*64 + 2 = 130; n = 130 + 96.
        {2076, 14, 3, 226},
        // P = 2048 exactly: A = 2; unit 1: B = 4; C = 16; n = 20.
        {1024, 9, 1, 20},
        // P = 1 * 512: A = 0 + 2; unit 2^3: B = 0 + 2 + 1 = 3; C = 4; n = 4 + 24.
        {512, 12, 0, 28},
        // M = 1 << 8 kept to 8 bits is 0: P = 0, A = 0, B = 2, C = 0; n = 2 * 2^7.
        {4000, 16, 8, 256},
    };
    for (const Case& c : cases) {
        const std::optional<uint16_t> n = ParamGroupSectors(SBlockWith(c.groups, c.sectorShift, c.bankShift));
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(*n, c.sectors) << c.groups << " groups, shift " << int(c.sectorShift);
    }
    // Shifts of 8 and 25 give no size, while the shifts from 9 to 16 used above do.
    EXPECT_FALSE(ParamGroupSectors(SBlockWith(2076, 8, 3)).has_value());
    EXPECT_FALSE(ParamGroupSectors(SBlockWith(2076, 25, 3)).has_value());
}

TEST(BasicInfoText, DefaultExtensions) {
    // An extension is added only when the last path part has no dot. The dot in "my.folder" does
    // not count.
    EXPECT_EQ(WithDefaultExtension("out/sblock", SaveKind::Binary), "out/sblock.bin");
    EXPECT_EQ(WithDefaultExtension("messages", SaveKind::Text), "messages.txt");
    EXPECT_EQ(WithDefaultExtension("dump.dat", SaveKind::Binary), "dump.dat");
    EXPECT_EQ(WithDefaultExtension("my.folder/name", SaveKind::Text), "my.folder/name.txt");
}

TEST(BasicInfoText, GridHasFourBesAndEightCes) {
    // Positions are indexed as BE times 16 plus CH times 8 plus CE. A value of 1 shows as [FSH],
    // 255 as [ X ], and 0 as [ - ].
    std::array<uint8_t, 64> presence{};
    presence[0 * 16 + 0 * 8 + 0] = 1;    // BE 0, CH 0, CE 0
    presence[0 * 16 + 1 * 8 + 0] = 255;  // BE 0, CH 1, CE 0
    presence[3 * 16 + 1 * 8 + 7] = 1;    // BE 3, CH 1, CE 7
    const std::vector<std::string> lines = FlashGridLines(presence);
    // The grid has 5 heading lines, 8 CE rows with 7 separators between them, and a closing line.
    // CE_07 therefore lands at index 5 + 2 × 7 = 19.
    ASSERT_EQ(lines.size(), 5u + 8 + 7 + 1);
    EXPECT_EQ(lines[5], "\r\n| [CE_00] ==>  [FSH]   [ X ] | [ - ]   [ - ] | [ - ]   [ - ] | [ - ]   [ - ] |");
    EXPECT_EQ(lines[19], "\r\n| [CE_07] ==>  [ - ]   [ - ] | [ - ]   [ - ] | [ - ]   [ - ] | [ - ]   [FSH] |");
    EXPECT_EQ(lines.back(), "\r\n ----------------------------------------------------------------------------\r\n\r\n");
}

OdbtTable TableOf(const std::vector<uint16_t>& words) {
    OdbtTable t{};
    // Word 0 is the count. Every unused word reads 0xFFFF, so tests can tell the empty slots that
    // follow the entries apart.
    for (size_t i = 0; i < 512; ++i) PutBe16(t.data() + 2 * i, 0xFFFF);
    for (size_t i = 0; i < words.size(); ++i) PutBe16(t.data() + 2 * i, words[i]);
    return t;
}

uint16_t WordAt(const OdbtTable& t, size_t i) { return GetBe16(t.data() + 2 * i); }

TEST(BasicInfoText, StripOwnBlockRemovesTheEntryAndKeepsTheLastWord) {
    RecordingUi ui;
    // Removing entry 20 lowers the count from 3 to 2, moves 30 down by one place and sets the
    // freed word to 0xFFFF. Word 511, which lies outside the entries, is kept.
    OdbtTable t = TableOf({3, 10, 20, 30});
    PutBe16(t.data() + 2 * 511, 0x1234);
    EXPECT_TRUE(StripOwnBlock(ui, t, 0, 0, 20));
    EXPECT_EQ(WordAt(t, 0), 2);
    EXPECT_EQ(WordAt(t, 1), 10);
    EXPECT_EQ(WordAt(t, 2), 30);
    EXPECT_EQ(WordAt(t, 3), 0xFFFF);
    EXPECT_EQ(WordAt(t, 511), 0x1234);
    EXPECT_TRUE(ui.messages().empty());
}

TEST(BasicInfoText, StripOwnBlockWrongContent) {
    struct Case {
        std::vector<uint16_t> words;
        uint16_t block;
    } cases[] = {
        {{3, 10, 20, 30}, 40},  // not listed
        {{0, 40}, 40},          // count 0: the entry after it does not count
        {{513, 40}, 40},        // a count beyond the table
    };
    for (const Case& c : cases) {
        RecordingUi ui;
        OdbtTable t = TableOf(c.words);
        const OdbtTable before = t;
        // A block that is not listed, a count of 0, or a count above 512 each leave the table
        // untouched and show exactly one WRONG box.
        EXPECT_FALSE(StripOwnBlock(ui, t, 1, 3, c.block));
        EXPECT_EQ(t, before);
        ASSERT_EQ(ui.messages().size(), 1u);
        EXPECT_EQ(ui.messages()[0].text, "BE=1, Chip=3, ODBT Block = 0x0028(40) content is WRONG.");
        EXPECT_EQ(ui.messages()[0].caption, "ODBT Information");
    }
}

TEST(BasicInfoText, StripOwnBlockWithAFullTableSearchesNoFurtherThanTheLastWord) {
    RecordingUi ui;
    std::vector<uint16_t> words{512};
    for (uint16_t i = 1; i < 512; ++i) words.push_back(i);
    OdbtTable t = TableOf(words);
    // A count of 512 fills the words up to index 511. Removing the last entry lowers the count to
    // 511 but leaves word 511 as it was, since nothing lies beyond it to move down.
    EXPECT_TRUE(StripOwnBlock(ui, t, 0, 0, 511));
    EXPECT_EQ(WordAt(t, 0), 511);
    EXPECT_EQ(WordAt(t, 510), 510);
    EXPECT_EQ(WordAt(t, 511), 511);
}

}  // namespace
}  // namespace nalor
