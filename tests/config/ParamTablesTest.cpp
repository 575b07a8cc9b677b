/*
 * Checks the keyword and part-name tables that drive parameter loading. Selected flash rows are
 * compared with their expected offset, width and geometry code, and the DRAM table's size and end
 * rows are pinned. Every row of both tables is checked for name length, uniqueness, width, bounds
 * and alignment. FlashPartName and DramPartName are tried on found, unused and unrecognised IDs.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/DramKeywordTable.h"
#include "config/FlashKeywordTable.h"
#include "config/GeometryList.h"
#include "config/ParamBlock.h"
#include "config/PartNames.h"

namespace nalor {
namespace {

// Linear search by exact, case-sensitive name. It returns null when no row matches, which the
// tests use to prove a name is absent.
const ParamKeyword* Find(std::span<const ParamKeyword> table, std::string_view name) {
    for (const auto& row : table)
        if (row.name == name) return &row;
    return nullptr;
}

// Expected values for one row. Rows with kNoOffset are skipped by the bounds and alignment checks
// below.
struct RowCase {
    const char* name;
    int offset;
    int width;
    int code;
};

// First and last rows, both ends of every numbered run, and every geometry code.
const RowCase kFlashRows[] = {
    {"FLASH_IOBUS16", kNoOffset, 1, 1},
    {"gubCEperPkg", kNoOffset, 1, 2},
    {"FLASHMODE_PARTI_SHIFT", kNoOffset, 1, 3},
    {"CE_CTL", 0x000, 4, 0},
    {"DIE_FACTOR", 0x00E, 1, 4},
    {"MP_FACTOR", 0x00F, 1, 20},
    {"PAGE_SHIFT", 0x011, 1, 21},
    {"FLASH_CTRL1_WRITE", 0x036, 1, 0},
    {"FLASH_CTRL2", 0x038, 4, 0},
    {"FLASH_CTRL8", 0x050, 4, 0},
    {"FLASH_DQS_CTRL", 0x054, 4, 0},
    {"RDMR_CTL_0", 0x05C, 4, 0},
    {"RDMR_CTL_3", 0x068, 4, 0},
    {"WRITE_CMD0", 0x06C, 1, 0},
    {"WRITE_CMD9", 0x075, 1, 0},
    {"READ_CMD0", 0x078, 1, 0},
    {"READ_CMD9", 0x081, 1, 0},
    {"READ_CMD10", 0x083, 1, 0},
    {"WriteFlashSramCmd0", 0x084, 1, 0},
    {"WriteFlashSramCmd9", 0x08D, 1, 0},
    {"ERASE_CMD0", 0x090, 1, 0},
    {"ERASE_CMD9", 0x099, 1, 0},
    {"guwEraseDelay", 0x0B4, 2, 5},
    {"FLASH_INI_UNIQUE", 0x0C8, 2, 0},
    {"COPYBACK_CMD0", 0x0F0, 1, 0},
    {"COPYBACK_CMD7", 0x0F7, 1, 0},
    {"gulDRAMSize", 0x0FC, 4, 6},
    {"gubGangSizeShift", 0x108, 1, 7},
    {"guwGroupPreserveNum", 0x112, 2, 22},
    {"gubBEShift", 0x118, 1, 8},
    {"gubCENum", 0x119, 1, 9},
    {"gabPhyBlksPerChip", 0x11A, 2, 10},
    {"gfSys16Fsh08", 0x11C, 1, 11},
    {"gubBankShift", 0x12A, 1, 12},
    {"guwGangNum", 0x12C, 2, 13},
    {"guwGroupNum", 0x130, 2, 14},
    {"guwDramPreserveInterval", 0x132, 2, 15},
    {"gubBufSplitNum", 0x139, 1, 16},
    {"AES_KEY1_0", 0x140, 4, 0},
    {"AES_KEY1_7", 0x15C, 4, 0},
    {"AES_INIVEC0", 0x160, 4, 0},
    {"AES_INIVEC3", 0x16C, 4, 0},
    {"AES_KEY2_0", 0x170, 4, 0},
    {"AES_KEY2_7", 0x18C, 4, 0},
    {"AES_Control", 0x190, 4, 0},
    {"gubEnableWeakGangSkipInPick", 0x1DC, 1, 0},
    {"gubReplaceMode", 0x1E9, 1, 17},
    {"guwRunTimeAttr", 0x1EA, 2, 18},
    {"gabPhyBlksPerDie", 0x1EE, 2, 19},
    {"FlashID_1", 0x1F0, 1, 0},
    {"FlashID_8", 0x1F7, 1, 0},
    {"SATA_PHY_CTL_0", 0x32C, 4, 0},
    {"FLASH_ATTRIBUTE_UNIQUE", 0x338, 2, 0},
    {"READ_RETRY_TABLE_00", 0x33C, 1, 0},
    {"READ_RETRY_TABLE_09", 0x345, 1, 0},
    {"READ_RETRY_TABLE_10", 0x346, 1, 0},
    {"READ_RETRY_TABLE_99", 0x39F, 1, 0},
    {"SLC_TABLE_00", 0x3A0, 1, 0},
    {"SLC_TABLE_63", 0x3DF, 1, 0},
    {"gulReadRetryMode", 0x3E0, 1, 0},
    {"gubBEWriteDelay", 0x3E5, 1, 0},
};

TEST(ParamKeywordTable, FlashRowsSitAtTheirOffsets) {
    auto table = FlashKeywordTable();
    // 366 rows in all, so an added or dropped row fails here before the per-row checks.
    ASSERT_EQ(table.size(), 366u);
    EXPECT_EQ(table.front().name, "FLASH_IOBUS16");
    EXPECT_EQ(table.back().name, "gubBEWriteDelay");
    for (const auto& c : kFlashRows) {
        SCOPED_TRACE(c.name);
        const ParamKeyword* row = Find(table, c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->offset, c.offset);
        EXPECT_EQ(row->width, c.width);
        EXPECT_EQ(row->geometryCode, c.code);
    }
    EXPECT_EQ(Find(table, "READ_RETRY_TABLE_9"), nullptr);  // runs of two-digit numbers keep the zero
    // The FLASH_CTRL run ends at 8, so 9 must be absent.
    EXPECT_EQ(Find(table, "FLASH_CTRL9"), nullptr);
}

TEST(ParamKeywordTable, DramRows) {
    auto table = DramKeywordTable();
    // 13 DRAM rows running up to 0x3FF, the last byte of the block.
    ASSERT_EQ(table.size(), 13u);
    EXPECT_EQ(table.front().name, "DRAM_INI_UNIQUE");
    EXPECT_EQ(table.front().offset, 0x3F2);
    EXPECT_EQ(table.front().width, 2);
    EXPECT_EQ(table[1].name, "DRAM_ACTUAL_SIZE");
    EXPECT_EQ(table[1].offset, 0x3F4);
    EXPECT_EQ(table.back().name, "DRAM_Ctrl_640");
    EXPECT_EQ(table.back().offset, 0x3FF);
}

// Every row fits the block, names are short and unique, fields do not cross a word (the
// controller reads each one from a single reversed word), and every geometry code appears once.
TEST(ParamKeywordTable, RowsAreWellFormed) {
    // Both tables pass the same checks. Names are compared within each table only, so a name could
    // appear in both.
    for (auto table : {FlashKeywordTable(), DramKeywordTable()}) {
        std::set<std::string_view> names;
        for (const auto& row : table) {
            SCOPED_TRACE(std::string(row.name));
            EXPECT_LE(row.name.size(), kMaxKeywordLength);
            EXPECT_TRUE(names.insert(row.name).second);
            EXPECT_TRUE(row.width == 1 || row.width == 2 || row.width == 4);
            if (row.offset == kNoOffset) continue;
            EXPECT_LE(size_t(row.offset) + row.width, kParamBlockSize);
            // Alignment keeps a 2-byte field inside one half of a 4-byte word and puts a 4-byte
            // field on a word boundary. For example, 0x12C % 2 == 0.
            EXPECT_EQ(row.offset % row.width, 0);
        }
    }
    // Geometry codes are collected from the flash table only. Each must be new, and there must be
    // exactly kGeometryCodeCount of them.
    std::set<int> codes;
    for (const auto& row : FlashKeywordTable())
        if (row.geometryCode != 0) {
            EXPECT_TRUE(codes.insert(row.geometryCode).second);
        }
    EXPECT_EQ(codes.size(), size_t(kGeometryCodeCount));
}

TEST(ParamPartNames, TablesHaveTheirRows) {
    // 99 flash parts and 11 DRAM parts. The first name and the last unique ID pin the flash
    // table's ends.
    EXPECT_EQ(FlashPartTable().size(), 99u);
    EXPECT_EQ(FlashPartTable().front().name, "FD64G08UCT1-0B");
    EXPECT_EQ(FlashPartTable().back().unique, 0xC980);
    EXPECT_EQ(DramPartTable().size(), 11u);
}

TEST(ParamPartNames, FlashNameCarriesTheBusWidth) {
    struct Case {
        uint16_t unique;
        PartLookup lookup;
        const char* name;
    };
    // 0 means no part is set. A found part's file name starts with Fls_, carries a bus-width
    // suffix, sometimes further suffixes, and ends in a newline. The near-miss 0x2488 and 0xFFFF
    // are unrecognised with an empty name.
    const Case cases[] = {
        {0x0000, PartLookup::NotUsed, ""},
        {0x2480, PartLookup::Found, "Fls_FD64G08UCT1-0B_x1\n"},
        {0x6173, PartLookup::Found, "Fls_JS29F16B08CCME1-SS_x8\n"},
        {0x8FC5, PartLookup::Found, "Fls_MT29F512G08CUAABH_x32\n"},
        {0xC986, PartLookup::Found, "Fls_TH58TVG7D2GBA4C_x4_varerori_110Mhz\n"},
        {0xB347, PartLookup::Found, "Fls_K9HDG08U1A-S_x4_varerori\n"},
        {0x2488, PartLookup::Unrecognised, ""},
        {0xFFFF, PartLookup::Unrecognised, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unique);
        PartName n = FlashPartName(c.unique);
        EXPECT_EQ(n.lookup, c.lookup);
        EXPECT_EQ(n.fileName, c.name);
    }
}

TEST(ParamPartNames, DramNameCarriesTheSize) {
    // DRAM names carry the vendor, sometimes a part number, and the size in MB. 0 is not used,
    // while unlisted IDs such as 0x3005 and 0x1000 are unrecognised.
    EXPECT_EQ(DramPartName(0).lookup, PartLookup::NotUsed);
    EXPECT_EQ(DramPartName(0x3105).fileName, "Dram_ESMT_M13S2561616A_32MB\n");
    EXPECT_EQ(DramPartName(0xE006).fileName, "Dram_Samsung_64MB\n");
    EXPECT_EQ(DramPartName(0xF00F).fileName, "Dram_Winbond_32768MB\n");
    EXPECT_EQ(DramPartName(0x3005).lookup, PartLookup::Unrecognised);
    EXPECT_EQ(DramPartName(0x1000).lookup, PartLookup::Unrecognised);
}

}  // namespace
}  // namespace nalor
