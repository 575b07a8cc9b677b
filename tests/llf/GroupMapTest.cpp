// The group map and replacement table: the planning of both variants on host-order tables, and
// the round trip through a simulated drive's controller memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LlfTestRig.h"
#include "SystemAreaContentProbe.h"
#include "llf/GroupMap.h"
#include "platform/Bytes.h"

namespace nalor {
namespace {

// The replacement-table byte for "no spare". Every table byte the plan does not assign is expected
// to hold it.
constexpr uint8_t X = kNoSpare;

// One hex digit per group; banks one after another.
GroupMapTables MakeTables(const GroupMapShape& shape, const std::string& nibbles) {
    // Each character of nibbles is parsed as one hex digit for the group at its index. A string
    // whose length is not shape.groups fails the check, and a non-hex character makes stoul throw.
    GroupMapTables tables(shape);
    EXPECT_EQ(nibbles.size(), shape.groups);
    for (uint32_t i = 0; i < nibbles.size(); ++i) tables.setNibble(i, uint8_t(std::stoul(nibbles.substr(i, 1), nullptr, 16)));
    return tables;
}

// The inverse of MakeTables: it reads every group's nibble back as an uppercase hex digit, so a
// planned map compares directly with a string.
std::string Nibbles(const GroupMapTables& tables, const GroupMapShape& shape) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (uint32_t i = 0; i < shape.groups; ++i) out += kHex[tables.nibble(i)];
    return out;
}

// Row r of bank b of the replacement table.
std::vector<uint8_t> Row(const GroupMapTables& tables, const GroupMapShape& shape, uint32_t bank, uint32_t row) {
    // Each bank holds four rows of groupsPerBank bytes, and the banks follow one another. With 8
    // groups per bank, row 3 of bank 1 therefore starts at (1*4+3)*8 = 56.
    const size_t start = (size_t(bank) * 4 + row) * shape.groupsPerBank;
    return {tables.table.begin() + long(start), tables.table.begin() + long(start + shape.groupsPerBank)};
}

// GroupNum is the group count of one bank; shape.groups covers all banks, as the three-bank test's
// twelve nibbles show.
GroupMapShape Shape(uint8_t banks, uint16_t groups) {
    FlashGeometry geo;
    geo.BankNum = banks;
    geo.GroupNum = groups;
    return GroupMapShapeFor(geo);
}

TEST(GroupMapShape, SizesAndLimits) {
    struct Case {
        uint8_t banks;
        uint16_t groups;
        bool ok;
        size_t mapBytes;
        size_t tableBytes;
    };
    // Both sizes round up to whole multiples of 1024 bytes. For example, 8 banks of 4152 groups
    // make 33216 nibbles, or 16608 map bytes, rounded to 17408; their table of 8*4*4152 = 132864
    // bytes rounds to 133120. 32 banks of 8192 groups fill exactly 0x20000 map bytes.
    const Case cases[] = {
        {2, 16, true, 1024, 1024},
        {1, 2049, true, 2048, 9216},  // the odd last nibble needs byte 1024
        {8, 4152, true, 17408, 133120},
        {32, 8192, true, 0x20000, 0x100000},
        {32, 8193, false, 0, 0},  // the map would reach the firmware's word at 0x80120000
        {33, 4, false, 0, 0},
        {0, 16, false, 0, 0},
        {4, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        const GroupMapShape shape = Shape(c.banks, c.groups);
        EXPECT_EQ(shape.ok, c.ok) << int(c.banks) << "x" << c.groups;
        if (!c.ok) continue;
        EXPECT_EQ(shape.mapBytes, c.mapBytes) << int(c.banks) << "x" << c.groups;
        EXPECT_EQ(shape.tableBytes, c.tableBytes) << int(c.banks) << "x" << c.groups;
    }
}

// The rows field holds the four expected replacement-table rows of bank 0. badBefore and badAfter
// are the expected total and per-bank counts.
struct PlanCase {
    const char* name;
    bool fourUnit;
    bool wordFlash;
    bool selfTest;
    const char* before;  // one bank of eight (or four) groups
    const char* after;
    std::vector<std::vector<uint8_t>> rows;
    int32_t badBefore;
    int32_t badAfter;
};

// In the two-channel cases, a channel-0 fault ('E') takes entries in rows 0 and 2 and a channel-1
// fault ('5') takes entries in rows 1 and 3. Distance 1 is the top group of the bank. Groups
// reserved as spares become 0. In every case here the after count equals the number of 0 nibbles
// in the planned map.
TEST(GroupMapPlan, OneBankCases) {
    const PlanCase cases[] = {
        {"channel-0 bad groups take distances 1 and 2 and reserve the top two", false, true, false, "EEFFFFFF",
         "EEFFFF00", {{1, 2, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {1, 2, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}},
         2, 2},
        {"nibble 5 has channel 1 wholly bad and gets a channel-1 spare", false, true, false, "5FFFFFFF", "5FFFFFF0",
         {{X, X, X, X, X, X, X, X}, {1, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {1, X, X, X, X, X, X, X}}, 1, 1},
        {"self test reserves no spare, so the after count leaves them out", false, true, true, "EEFFFFFF", "EEFFFFFF",
         {{1, 2, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {1, 2, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}},
         2, 0},
        {"spares skip bad top groups; a group with both channels bad gets none", false, true, false, "E0FFFFFE",
         "E0FFF000", {{2, X, X, X, X, X, X, 3}, {X, X, X, X, X, X, X, X}, {2, X, X, X, X, X, X, 3}, {X, X, X, X, X, X, X, X}},
         3, 4},
        {"a bank whose spares run out leaves the rest without a spare", false, true, false, "EEFE", "EE00",
         {{2, X, X, X}, {X, X, X, X}, {2, X, X, X}, {X, X, X, X}}, 3, 2},
        {"a bank without any good spare reserves nothing", false, true, false, "EEEE", "EEEE",
         {{X, X, X, X}, {X, X, X, X}, {X, X, X, X}, {X, X, X, X}}, 4, 0},
        {"four units: each bad unit takes a spare with its own row's counter", true, true, false, "7AFFFFFF", "7AFFFFF0",
         {{X, 1, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {X, 1, X, X, X, X, X, X}, {1, X, X, X, X, X, X, X}}, 2, 1},
        {"four units: the reserve follows the largest counter", true, true, false, "7E7FFFFF", "7E7FFF00",
         {{X, 1, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {1, X, 2, X, X, X, X, X}}, 3, 2},
        {"four units: wholly bad and wholly good groups get no entry", true, true, false, "0FFFFFFF", "0FFFFFFF",
         {{X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}}, 1, 1},
        {"four units without Word: only units 0 and 2 count", true, false, false, "4A555555", "4A555550",
         {{1, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}}, 2, 1},
        {"four units in self test: after counts only the groups that were 0", true, true, true, "70FFFFFF", "70FFFFFF",
         {{X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}, {1, X, X, X, X, X, X, X}}, 2, 1},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = c.before;
        // One bank, whose group count is the length of the before string (8 or 4).
        const GroupMapShape shape = Shape(1, uint16_t(before.size()));
        GroupMapTables tables = MakeTables(shape, before);
        // The test picks the variant directly; through the drive the choice follows ReplaceMode.
        const GroupMapCounts counts = c.fourUnit ? PlanFourUnit(tables, shape, c.wordFlash, c.selfTest)
                                                 : PlanTwoChannel(tables, shape, c.wordFlash, c.selfTest);
        EXPECT_EQ(Nibbles(tables, shape), c.after);
        for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(Row(tables, shape, 0, r), c.rows[r]) << "row " << r;
        EXPECT_EQ(counts.before, c.badBefore);
        EXPECT_EQ(counts.beforePerBank[0], c.badBefore);
        EXPECT_EQ(counts.after, c.badAfter);
        EXPECT_EQ(counts.afterPerBank[0], c.badAfter);
        // rescued() is the before count minus the after count; it is negative in the case where
        // reserving spares leaves more 0 groups than there were bad ones.
        EXPECT_EQ(counts.rescued(), c.badBefore - c.badAfter);
        // Nothing beyond the bank's rows is touched.
        for (size_t i = 4 * shape.groupsPerBank; i < tables.table.size(); ++i) ASSERT_EQ(tables.table[i], X);
    }
}

// The bank has 300 groups, so the top group is 299. A good group at 46 lies at distance 299-46+1 =
// 254 and is used. One at 45 would be at 255, so group 0 gets no spare and no group is reserved.
TEST(GroupMapPlan, SpareDistanceStopsAt254) {
    // Group 0 is channel-0 bad; the only good group lies at distance 254 or 255 from the top.
    for (const auto& [goodIndex, expected] : {std::pair<uint16_t, uint8_t>{46, 254}, {45, X}}) {
        const GroupMapShape shape = Shape(1, 300);
        std::string nibbles(300, 'E');
        nibbles[goodIndex] = 'F';
        GroupMapTables tables = MakeTables(shape, nibbles);
        PlanTwoChannel(tables, shape, true, false);
        EXPECT_EQ(tables.table[0], expected) << goodIndex;
        // The reserve covers exactly the used distance.
        EXPECT_EQ(tables.nibble(goodIndex), expected == X ? 0xF : 0) << goodIndex;
        EXPECT_EQ(tables.nibble(goodIndex - 1), 0xE) << goodIndex;
    }
}

// Each bank counts its distances from 1 again: bank 1's first bad group gets 1 although bank 0 has
// already used 1. The all-good bank 2 gets no entries and no reserve.
TEST(GroupMapPlan, BanksKeepTheirOwnCountersAndCounts) {
    const GroupMapShape shape = Shape(3, 4);
    GroupMapTables tables = MakeTables(shape, "EFFF" "EEFF" "FFFF");
    const GroupMapCounts counts = PlanTwoChannel(tables, shape, true, false);
    EXPECT_EQ(Row(tables, shape, 0, 0), (std::vector<uint8_t>{1, X, X, X}));
    EXPECT_EQ(Row(tables, shape, 1, 0), (std::vector<uint8_t>{1, 2, X, X}));
    EXPECT_EQ(Row(tables, shape, 2, 0), (std::vector<uint8_t>{X, X, X, X}));
    EXPECT_EQ(Nibbles(tables, shape), "EFF0" "EE00" "FFFF");
    EXPECT_EQ(counts.beforePerBank[0], 1);
    EXPECT_EQ(counts.beforePerBank[1], 2);
    EXPECT_EQ(counts.beforePerBank[2], 0);
    EXPECT_EQ(counts.before, 3);
    EXPECT_EQ(counts.afterPerBank[0], 1);
    EXPECT_EQ(counts.afterPerBank[1], 2);
    EXPECT_EQ(counts.after, 3);
}

// Through the drive: the tables in controller memory, every 4-byte group reversed.
struct DriveRig {
    // The defaults are two banks of eight groups, the two-channel variant (ReplaceMode 0) and Word
    // set. testMode 0 gives the normal run; 1 gives the self-test results checked below.
    explicit DriveRig(uint8_t banks = 2, uint16_t groups = 8, uint8_t replaceMode = 0, uint8_t word = 1) {
        geo.BankNum = banks;
        geo.GroupNum = groups;
        geo.ReplaceMode = replaceMode;
        geo.Word = word;
        rig.config.testMode = 0;
    }

    // The map is built in host order and every 4-byte word is reversed before poking, to match the
    // drive's memory order. peek reverses it back, so the tests compare in host order.
    void pokeMap(const std::string& nibbles) {
        const GroupMapShape shape = GroupMapShapeFor(geo);
        GroupMapTables tables = MakeTables(shape, nibbles);
        ReverseWords(tables.map.data(), tables.map.size());
        rig.drive->pokeMemory(groupmap::kMapAddress, tables.map.data(), tables.map.size());
    }
    std::vector<uint8_t> peek(uint32_t address, size_t length) {
        std::vector<uint8_t> bytes(length);
        rig.drive->peekMemory(address, bytes.data(), length);
        ReverseWords(bytes.data(), bytes.size());
        return bytes;
    }
    // The drive reads the map, plans, and writes the results back; the counts land in rig.slot.
    bool build() { return BuildGroupMapAndReplacementTable(rig.transport, rig.slot, geo, rig.config); }

    test::LlfTestRig rig;
    test::MemoryProbe probe{rig.link};
    FlashGeometry geo;
};

TEST(GroupMapDrive, TwoChannelRoundTrip) {
    DriveRig d;
    d.pokeMap("EEFFFFFF" "5FFFFFFF");
    ASSERT_TRUE(d.build());

    // The map and table are read back from drive memory and compared in host order, as the
    // planning tests compare them.
    const GroupMapShape shape = GroupMapShapeFor(d.geo);
    GroupMapTables result(shape);
    result.map = d.peek(groupmap::kMapAddress, shape.mapBytes);
    result.table = d.peek(groupmap::kTableAddress, shape.tableBytes);
    EXPECT_EQ(Nibbles(result, shape), "EEFFFF00" "5FFFFFF0");
    EXPECT_EQ(Row(result, shape, 0, 0), (std::vector<uint8_t>{1, 2, X, X, X, X, X, X}));
    EXPECT_EQ(Row(result, shape, 1, 3), (std::vector<uint8_t>{1, X, X, X, X, X, X, X}));
    // Beyond the 64 entries of the two banks the table is still 0xFF up to its 1024 bytes.
    for (size_t i = 64; i < result.table.size(); ++i) ASSERT_EQ(result.table[i], X) << i;

    // groupCount is the total over both banks (2 x 8). The per-bank counts come from bank 0's "EE"
    // (2) and bank 1's '5' (1).
    EXPECT_EQ(d.rig.slot.bankCount, 2);
    EXPECT_EQ(d.rig.slot.groupCount, 16);
    EXPECT_EQ(d.rig.slot.originalBadGroups, 3);
    EXPECT_EQ(d.rig.slot.badGroups, 3);
    EXPECT_EQ(d.rig.slot.addedBadGroups, 0);
    EXPECT_EQ(d.rig.slot.originalBadGroupsPerBank[0], 2);
    EXPECT_EQ(d.rig.slot.originalBadGroupsPerBank[1], 1);
    EXPECT_EQ(d.rig.slot.badGroupsPerBank[0], 2);
    EXPECT_EQ(d.rig.slot.badGroupsPerBank[1], 1);

    // The map is read and written back as two 512-byte transfers, and so is the table. The word at
    // 0x80120000 is read after the map and before any write.
    EXPECT_EQ(d.probe.addresses(test::kOpMemoryRead),
              (std::vector<uint32_t>{0x80100000, 0x80100200, 0x80120000}));
    EXPECT_EQ(d.probe.addresses(test::kOpMemoryWrite),
              (std::vector<uint32_t>{0x80100000, 0x80100200, 0x80130000, 0x80130200}));
}

// Without Word, the map is read but neither changed nor written back, and the firmware word is not
// read. The stale 0x11 table is overwritten entirely with X. The counts still come from the map,
// and addedBadGroups is 0.
TEST(GroupMapDrive, TwoChannelWithoutWordWritesOnlyAnEmptyTable) {
    DriveRig d(2, 8, 0, 0);
    d.pokeMap("55F45555" "55555550");
    std::vector<uint8_t> stale(1024, 0x11);
    d.rig.drive->pokeMemory(groupmap::kTableAddress, stale.data(), stale.size());
    const std::vector<uint8_t> mapBefore = d.peek(groupmap::kMapAddress, 1024);
    ASSERT_TRUE(d.build());

    EXPECT_EQ(d.peek(groupmap::kMapAddress, 1024), mapBefore);
    EXPECT_EQ(d.peek(groupmap::kTableAddress, 1024), std::vector<uint8_t>(1024, X));
    EXPECT_EQ(d.probe.addresses(test::kOpMemoryRead), (std::vector<uint32_t>{0x80100000, 0x80100200}));
    EXPECT_EQ(d.probe.addresses(test::kOpMemoryWrite), (std::vector<uint32_t>{0x80130000, 0x80130200}));
    EXPECT_EQ(d.rig.slot.originalBadGroups, 3);
    EXPECT_EQ(d.rig.slot.badGroups, 3);
    EXPECT_EQ(d.rig.slot.addedBadGroups, 0);
    EXPECT_EQ(d.rig.slot.originalBadGroupsPerBank[0], 2);
    EXPECT_EQ(d.rig.slot.badGroupsPerBank[1], 1);
}

// ReplaceMode 1 selects the four-unit variant. Self test leaves the map as it was but still writes
// row 3's entry. Here, and in the two-channel round trip, addedBadGroups equals originalBadGroups
// minus badGroups.
TEST(GroupMapDrive, FourUnitVariantBySelfTestSetting) {
    for (const uint32_t testMode : {0u, 1u}) {
        DriveRig d(1, 8, 1, 1);
        d.rig.config.testMode = testMode;
        d.pokeMap("7AFFFFFF");
        ASSERT_TRUE(d.build()) << testMode;
        const GroupMapShape shape = GroupMapShapeFor(d.geo);
        GroupMapTables result(shape);
        result.map = d.peek(groupmap::kMapAddress, shape.mapBytes);
        result.table = d.peek(groupmap::kTableAddress, shape.tableBytes);
        EXPECT_EQ(Nibbles(result, shape), testMode ? "7AFFFFFF" : "7AFFFFF0");
        EXPECT_EQ(Row(result, shape, 0, 3), (std::vector<uint8_t>{1, X, X, X, X, X, X, X}));
        EXPECT_EQ(d.rig.slot.originalBadGroups, 2);
        EXPECT_EQ(d.rig.slot.badGroups, testMode ? 0 : 1);
        EXPECT_EQ(d.rig.slot.addedBadGroups, testMode ? 2 : 1);
    }
}

// Each case makes one transfer fail, chosen by its opcode and address. The build must then return
// false and leave a "[GroupMap]" line in the trace. The map holds a bad group ('E' with Word, '4'
// without), so each case reaches the transfer it fails.
TEST(GroupMapDrive, FailuresFailTheVariant) {
    struct Case {
        const char* name;
        uint8_t replaceMode;
        uint8_t word;
        uint8_t opcode;
        uint32_t address;
    };
    const Case cases[] = {
        {"map read", 0, 1, test::kOpMemoryRead, 0x80100200},
        {"firmware word read", 1, 1, test::kOpMemoryRead, 0x80120000},
        {"map write", 0, 1, test::kOpMemoryWrite, 0x80100000},
        {"table write", 1, 1, test::kOpMemoryWrite, 0x80130200},
        {"empty table write without Word", 0, 0, test::kOpMemoryWrite, 0x80130000},
    };
    for (const Case& c : cases) {
        DriveRig d(1, 8, c.replaceMode, c.word);
        d.pokeMap(c.word ? "EFFFFFFF" : "45555555");
        d.probe.failAt = std::pair{c.opcode, c.address};
        EXPECT_FALSE(d.build()) << c.name;
        EXPECT_TRUE(d.rig.trace.contains("[GroupMap]")) << c.name;
    }
}

// 33 banks is over the limit the shape refuses, so the build stops before sending any command to
// the drive.
TEST(GroupMapDrive, GeometryTheTablesCannotHoldIsRefused) {
    DriveRig d(33, 8);
    EXPECT_FALSE(d.build());
    EXPECT_TRUE(d.rig.trace.contains("[GroupMap] 33 banks of 8 groups do not fit the group map tables\n"));
    EXPECT_TRUE(d.probe.commands.empty());
}

}  // namespace
}  // namespace nalor
