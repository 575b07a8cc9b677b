// The ROM B system-area write: derived counts, page plans and the page program requests the
// firmware receives.
#include <gtest/gtest.h>

#include <vector>

#include "LlfSystemAreaRig.h"
#include "transport/ResultCodes.h"
#include "llf/RomBSystemArea.h"

namespace nalor::test {
namespace {

// Only the bank count, group count and page-size shift are set; every other FlashGeometry field
// keeps its default, so layouts derived from it depend on these three alone.
FlashGeometry Geometry(uint8_t bankNum, uint16_t groupNum, uint8_t gangSizeShift) {
    FlashGeometry g;
    g.BankNum = bankNum;
    g.GroupNum = groupNum;
    g.GangSizeShift = gangSizeShift;
    return g;
}

// The listed entries come first, then the table keeps counting up by one from the last of them;
// Table({0, 3}) gives 0, 3, 4, 5, … and an empty list gives 0, 1, 2, …. The count runs in uint8_t,
// so it wraps to 0 after 255.
SlcPages Table(std::initializer_list<uint8_t> head) {
    SlcPages table{};
    size_t i = 0;
    for (uint8_t page : head) table[i++] = page;
    for (uint8_t next = i ? uint8_t(table[i - 1] + 1) : 0; i < table.size(); ++i) table[i] = next++;
    return table;
}

// Copy 0 uses the first entry of each pair and copy 1 the second, as the planned blocks below show
// (0x20/0x21, 0x300/0x301, 0x400/0x401).
SystemAreaPlace Place() {
    SystemAreaPlace place;
    place.sBlocks = {0x20, 0x21};
    place.paramGroups = {0x300, 0x301};
    place.codeGroups = {0x400, 0x401};
    place.backDoorPage = 3;
    place.sBlockEcc = 40;
    return place;
}

// Builds the request a plan is compared against; group pages carry no ECC value, so ecc defaults
// to 0.
PageProgram Page(uint8_t step, uint16_t block, uint8_t page, uint8_t sectors, uint32_t area, uint32_t address,
                 uint8_t ecc = 0) {
    PageProgram p;
    p.step = step;
    p.ecc = ecc;
    p.block = block;
    p.page = page;
    p.sectors = sectors;
    p.area = area;
    p.address = address;
    return p;
}

// Worked example: 2 banks × 1000 groups = 2000 groups; a shift of 14 gives 16 KB pages, which hold
// 32 sectors of 512 bytes; at one nibble per group the map needs 1000 bytes, which round up to one
// kilobyte, or 2 sectors.
TEST(RomBLayout, CountsOfTheWorkedExampleAndTheLimits) {
    const RomBLayout example = DeriveRomBLayout(Geometry(2, 1000, 14));
    EXPECT_EQ(example.groups, 2000u);
    EXPECT_EQ(example.sectorsPerPage, 32u);
    EXPECT_EQ(example.mapSectors, 2u);
    EXPECT_EQ(example.tableSectors, 16u);
    EXPECT_EQ(example.mapPages, 1u);
    EXPECT_EQ(example.tablePages, 1u);
    EXPECT_EQ(example.codePages, 15u);
    // A null problem means the layout fits the station's limits.
    EXPECT_EQ(RomBLayoutProblem(example), nullptr);
    // 2049 groups need 1025 map bytes: the last group's nibble starts a second kilobyte.
    EXPECT_EQ(DeriveRomBLayout(Geometry(1, 2049, 14)).mapSectors, 4u);
    // 2048 nibbles are exactly 1024 bytes, so the map stays at one kilobyte.
    EXPECT_EQ(DeriveRomBLayout(Geometry(1, 2048, 14)).mapSectors, 2u);

    struct Case {
        FlashGeometry geometry;
        bool fits;
    };
    // Each case pairs a geometry with whether RomBLayoutProblem accepts it; the cases probe the
    // code page count, the sectors per page from both sides, and S2.
    const Case cases[] = {
        {Geometry(2, 1000, 12), true},     // 4 KB pages: 58 code pages
        {Geometry(2, 1000, 11), false},    // 2 KB pages: 116 code pages
        {Geometry(2, 1000, 8), false},     // no whole sector per page
        {Geometry(2, 1000, 16), true},     // 128 sectors per page
        {Geometry(2, 1000, 17), false},    // 256 sectors per page
        {Geometry(2, 1000, 200), false},   // a shift no page has
        {Geometry(254, 128, 14), true},    // 32,512 groups: S2 = 254
        {Geometry(255, 128, 14), false},   // S2 beyond 8 bits
        {Geometry(255, 65535, 16), false},
    };
    for (const Case& c : cases) {
        const RomBLayout layout = DeriveRomBLayout(c.geometry);
        // On failure the message names the geometry, so a failing row can be told apart from the
        // others.
        EXPECT_EQ(RomBLayoutProblem(layout) == nullptr, c.fits)
            << int(c.geometry.BankNum) << " x " << c.geometry.GroupNum << ", shift " << int(c.geometry.GangSizeShift);
    }
}

// Each PlanSBlockCopy call replaces the vector's contents, which is why the second comparison sees
// only seven pages. The first page takes the run's BCH value and two sectors; the pages after it
// take the place's S-block ECC and four sectors.
TEST(RomBPlan, SBlockCopiesWithAndWithoutTheSortingBoard) {
    constexpr uint32_t kPb = kParamBlockAddress, kBd = kBackDoorAddress, kS = kAreaSBlock;
    const SystemAreaPlace place = Place();
    const SlcPages table = Table({0, 3});
    std::vector<PageProgram> pages;

    // Copy 1 selects the second S block (0x21); test mode 0 means no sorting-board block.
    ASSERT_TRUE(PlanSBlockCopy(place, 1, table, 0, 0, pages));  // BCH 0 counts as 22
    const std::vector<PageProgram> normal = {
        Page(0x48, 0x21, 0, 2, kS, kPb, 22), Page(0x48, 0x21, 1, 4, kS, kPb, 40), Page(0x48, 0x21, 2, 4, kS, kPb, 40),
        Page(0x48, 0x21, 3, 4, kS, kBd, 40), Page(0x48, 0x21, 4, 4, kS, kBd, 40), Page(0x48, 0x21, 5, 4, kS, kBd, 40),
        Page(0x48, 0x21, 6, 4, kS, kBd, 40),
    };
    EXPECT_EQ(pages, normal);

    // With BCH 30 and test mode 3, the first page carries ECC 30, and the last slot (page 6)
    // becomes the sorting parameter block instead of a fourth back-door page.
    ASSERT_TRUE(PlanSBlockCopy(place, 0, table, 30, 3, pages));
    const std::vector<PageProgram> sorting = {
        Page(0x48, 0x20, 0, 2, kS, kPb, 30), Page(0x48, 0x20, 1, 4, kS, kPb, 40), Page(0x48, 0x20, 2, 4, kS, kPb, 40),
        Page(0x48, 0x20, 3, 4, kS, kBd, 40), Page(0x48, 0x20, 4, 4, kS, kBd, 40), Page(0x48, 0x20, 5, 4, kS, kBd, 40),
        Page(0x48, 0x20, 6, 2, kS, kSortingParamBlockAddress, 22),
    };
    EXPECT_EQ(pages, sorting);

    // A back door that starts past the range: only its first page, then the sorting block.
    SystemAreaPlace late = place;
    late.backDoorPage = 8;
    // Table({0, 1}) leaves no room between the parameter block and the back door, and the back
    // door starts at page 8, beyond the table's range.
    ASSERT_TRUE(PlanSBlockCopy(late, 0, Table({0, 1}), 22, 3, pages));
    ASSERT_EQ(pages.size(), 3u);
    // The back door still gets its first page, at backDoorPage.
    EXPECT_EQ(pages[1], Page(0x48, 0x20, 8, 4, kS, kBd, 40));
    // The sorting block follows directly at backDoorPage + 1.
    EXPECT_EQ(pages[2].page, 9);

    late.backDoorPage = 255;  // the sorting block would need page 256
    // The plan refuses rather than wrapping the page number to 0.
    EXPECT_FALSE(PlanSBlockCopy(late, 0, table, 22, 3, pages));
}

// The worked layout has one map page, one table page and 15 code pages. In the parameter group,
// the gaps before T[1] and T[2] repeat the address of the section that follows, while the gap
// after T[3] repeats the replacement table.
TEST(RomBPlan, WorkedExampleGroupsPageForPage) {
    constexpr uint32_t kPara = kAreaParamGroup, kCode = kAreaCodeGroup;
    constexpr uint32_t kMap = kGroupMapAddress, kRep = kReplacementTableAddress, kFw = kFirmwareTablesAddress;
    constexpr uint32_t kRt = kRuntimeCodeAddress;
    const RomBLayout layout = DeriveRomBLayout(Geometry(2, 1000, 14));
    // T[4] = 7 ends the last filler range of the parameter group; T[15] = 20 that of the code group.
    const SlcPages table = Table({0, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 99});
    std::vector<PageProgram> pages;

    // Copy 1 writes to the second parameter group, block 0x301.
    ASSERT_TRUE(PlanParamGroup(Place(), 1, table, layout, pages));
    const std::vector<PageProgram> param = {
        Page(0x47, 0x301, 0, 32, kPara, kParamBlockAddress),
        Page(0x47, 0x301, 1, 32, kPara, kFw),
        Page(0x47, 0x301, 2, 0x6F, kPara, kFw),
        Page(0x47, 0x301, 3, 32, kPara, kMap),
        Page(0x47, 0x301, 4, 32, kPara, kMap),  // group map page 0
        Page(0x47, 0x301, 5, 32, kPara, kRep),  // replacement table page 0
        Page(0x47, 0x301, 6, 32, kPara, kRep),
    };
    EXPECT_EQ(pages, param);

    ASSERT_TRUE(PlanCodeGroup(Place(), 0, table, layout, pages));
    std::vector<PageProgram> code;
    // Code page k goes to physical page page and reads from kRt + k × 0x4000, one 16 KB page per
    // step; k = 2 lands at page T[2] = 4 with address kRt + 0x8000.
    auto table_page = [&](uint8_t page, uint32_t k) { code.push_back(Page(0x47, 0x400, page, 32, kCode, kRt + k * 0x4000)); };
    // In the code group every gap page points at the start of the run-time code, not at a
    // neighbouring code page.
    auto filler = [&](uint8_t page) { code.push_back(Page(0x47, 0x400, page, 32, kCode, kRt)); };
    // T[0..3] = 0, 2, 4, 5 take code pages 0 to 3; pages 1, 3 and 6 are gaps, page 6 lying before
    // T[4] = 7.
    table_page(0, 0), filler(1), table_page(2, 1), filler(3), table_page(4, 2), table_page(5, 3), filler(6);
    // In this table T[k] = k + 3 for k from 4 to 14.
    for (uint32_t k = 4; k < 15; ++k) table_page(uint8_t(k + 3), k);  // pages 7 to 17
    // Pages 18 and 19 fill up to T[15] = 20, where the code group ends; T[16] = 99 is never used.
    filler(18), filler(19);
    EXPECT_EQ(pages, code);
}

TEST(RomBPlan, AdjacentTableEntriesHaveNoFillerPages) {
    const RomBLayout layout = DeriveRomBLayout(Geometry(2, 1000, 14));
    std::vector<PageProgram> pages;
    ASSERT_TRUE(PlanParamGroup(Place(), 0, Table({0}), layout, pages));
    ASSERT_EQ(pages.size(), 4u);  // T[0], T[1] with the firmware tables, the map and the table
    // With T[1] = 1, the firmware tables come right after the parameter block page, with no gap
    // page.
    EXPECT_EQ(pages[1].page, 1);
    EXPECT_EQ(pages[1].sectors, 0x6F);
    EXPECT_EQ(pages[3].page, 3);
    EXPECT_EQ(pages[3].address, kReplacementTableAddress);
}

// The group blocks are ordered parameter 0, code 0, parameter 1, code 1, and the two write values
// are the back-door page and the S-block ECC; SystemAreaPlaceOf turns them into the same place
// that Place() builds.
void PlaceSystemArea(PortSlot& slot) {
    slot.sBlocks = {0x20, 0x21};
    slot.systemGroupBlocks = {0x300, 0x400, 0x301, 0x401};
    slot.systemWriteValues = {3, 40};
}

// The whole write against the simulated drive: requests in order, failures, limits.
class RomBWrite : public ::testing::Test {
protected:
    // The table 0, 3, 5, 6, 7, … leaves gaps after T[0] and T[1], so the written plans include gap
    // pages.
    RomBWrite() : t("rom-b") {
        PlaceSystemArea(t.rig.slot);
        inputs.table = Table({0, 3, 5, 6});
        inputs.bch = 30;
        geometry = Geometry(2, 1000, 14);
    }

    // This is the expected request order: for each copy, the parameter group and then the code
    // group. section is overwritten by each plan, so it is appended to all right after each call.
    std::vector<PageProgram> plannedGroups() const {
        const SystemAreaPlace place = SystemAreaPlaceOf(t.rig.slot);
        const RomBLayout layout = DeriveRomBLayout(geometry);
        std::vector<PageProgram> all, section;
        for (int copy = 0; copy < 2; ++copy) {
            EXPECT_TRUE(PlanParamGroup(place, copy, inputs.table, layout, section));
            all.insert(all.end(), section.begin(), section.end());
            EXPECT_TRUE(PlanCodeGroup(place, copy, inputs.table, layout, section));
            all.insert(all.end(), section.begin(), section.end());
        }
        return all;
    }

    SystemAreaRig t;
    RomBWriteInputs inputs;
    FlashGeometry geometry;
};

TEST_F(RomBWrite, TheFirmwareReceivesEveryPlannedPageInOrder) {
    ASSERT_TRUE(WriteSBlockAndBackDoor(t.rig.transport, t.rig.slot, inputs, geometry));
    std::vector<PageProgram> sBlocks, section;
    const SystemAreaPlace place = SystemAreaPlaceOf(t.rig.slot);
    for (int copy = 0; copy < 2; ++copy) {
        // Planned with test mode 0; the write has to match these plans for this fixture's inputs.
        ASSERT_TRUE(PlanSBlockCopy(place, copy, inputs.table, inputs.bch, 0, section));
        sBlocks.insert(sBlocks.end(), section.begin(), section.end());
    }
    EXPECT_EQ(t.pages, sBlocks);
    // Two copies of seven pages each.
    ASSERT_EQ(t.pages.size(), 14u);
    // The low byte 0x48 is the S-block step, and 0x1E is inputs.bch = 30.
    EXPECT_EQ(t.firmware->steps.front(), 0x1E000048u);  // ECC strength BCH in bits 24-31

    // Cleared so that only the group requests are compared next.
    t.pages.clear();
    ASSERT_TRUE(WritePCGroup(t.rig.transport, t.rig.slot, inputs, geometry));
    EXPECT_EQ(t.pages, plannedGroups());
    EXPECT_EQ(t.rig.slot.errorCode, 0);
}

TEST_F(RomBWrite, TheFirstFailingPageEndsTheWriteWithItsSectionsCode) {
    struct Case {
        const char* name;
        uint16_t block;  // the section whose first page fails
        bool hung;
        int32_t code;
    };
    const Case cases[] = {
        {"S block 0", 0x20, false, kErrSBlockCopy0}, {"S block 1", 0x21, true, kErrSBlockCopy1},
        {"para group 0", 0x300, false, kErrParamGroupCopy0}, {"para group 1", 0x301, true, kErrParamGroupCopy1},
        {"code group 0", 0x400, false, kErrCodeGroupCopy0}, {"code group 1", 0x401, false, kErrCodeGroupCopy1},
    };
    for (const Case& c : cases) {
        // Each case builds a fresh rig, so results and hung steps do not carry over from the case
        // before.
        SystemAreaRig rig("rom-b");
        PlaceSystemArea(rig.rig.slot);
        // The hook treats the low 16 bits of mailbox 1 as the page's block. Only pages of the
        // chosen block get result 0x0C, and in the hung cases their step never finishes.
        rig.extraHook = [&](sim::SimFirmwareContext& context, uint32_t stepWord) {
            const bool failing = uint16_t(context.mailbox(1)) == c.block;
            rig.firmware->results[uint8_t(stepWord)] = failing ? 0x0C : 0;
            if (failing && c.hung) rig.firmware->hungSteps.insert(uint8_t(stepWord));
        };
        // Only the S blocks (0x20 and 0x21) lie below 0x100, so the block picks which write to
        // run.
        const bool sBlock = c.block < 0x100;
        const bool written = sBlock ? WriteSBlockAndBackDoor(rig.rig.transport, rig.rig.slot, inputs, geometry)
                                    : WritePCGroup(rig.rig.transport, rig.rig.slot, inputs, geometry);
        EXPECT_FALSE(written) << c.name;
        EXPECT_EQ(rig.rig.slot.errorCode, c.code) << c.name;
        // This fresh slot has no system-area position set, so the reported location is 0.
        EXPECT_EQ(rig.rig.slot.errorLocation, 0u) << c.name;
        ASSERT_FALSE(rig.pages.empty()) << c.name;
        EXPECT_EQ(rig.pages.back().block, c.block) << c.name;
        size_t atFailingBlock = 0;
        for (const PageProgram& p : rig.pages) atFailingBlock += p.block == c.block;
        // Earlier sections were sent whole, but the failing block was asked for one page only, so
        // the write stopped at that section's first page.
        EXPECT_EQ(atFailingBlock, 1u) << c.name;  // nothing after the failing page
        // A refused page and a hung page leave the same trace line.
        EXPECT_TRUE(rig.rig.trace.contains("Write gulLLFtrans[0]=0x15 Failed!!\n")) << c.name;
    }
}

TEST_F(RomBWrite, TheSystemAreaPositionIsTheFailureLocation) {
    // The location packs the chip-enable number in the high byte and the bank in the low byte: Ce
    // 2 and Be 1 give 0x0201.
    t.rig.slot.systemBe = 1;
    t.rig.slot.systemCe = 2;
    t.firmware->results[0x47] = 1;
    EXPECT_FALSE(WritePCGroup(t.rig.transport, t.rig.slot, inputs, geometry));
    // The first step word carries the same position in bytes 1 and 2 above step 0x47: 0x00020147.
    EXPECT_EQ(t.rig.slot.errorLocation, 0x0201u);
    // The first group page already fails, so no later page is sent.
    ASSERT_EQ(t.pages.size(), 1u);
    EXPECT_EQ(t.firmware->steps.front(), 0x00020147u);
}

TEST_F(RomBWrite, AGeometryBeyondTheLayoutProgramsNothing) {
    const FlashGeometry beyond[] = {Geometry(2, 1000, 11), Geometry(255, 128, 14), Geometry(2, 1000, 17)};
    for (const FlashGeometry& g : beyond) {
        // Both writes check the layout first and fail with the same code for each geometry.
        EXPECT_FALSE(WriteSBlockAndBackDoor(t.rig.transport, t.rig.slot, inputs, g));
        EXPECT_EQ(t.rig.slot.errorCode, kErrGeometryLimits);
        EXPECT_FALSE(WritePCGroup(t.rig.transport, t.rig.slot, inputs, g));
        EXPECT_EQ(t.rig.slot.errorCode, kErrGeometryLimits);
    }
    // The sorting board's block after a back door that starts at the last page.
    t.rig.slot.systemWriteValues = {255, 40};
    inputs.testMode = 3;
    EXPECT_FALSE(WriteSBlockAndBackDoor(t.rig.transport, t.rig.slot, inputs, geometry));
    EXPECT_EQ(t.rig.slot.errorCode, kErrGeometryLimits);
    // None of the rejected calls above sent a single step, as this empty list shows after all of
    // them ran.
    EXPECT_TRUE(t.firmware->steps.empty());
    EXPECT_TRUE(t.rig.trace.contains("System area beyond the station's limits"));
}

TEST_F(RomBWrite, AnEmptyPageIsNotSent) {
    PageProgram empty = Page(0x47, 0x300, 5, 0, kAreaParamGroup, kGroupMapAddress);
    // A page with zero sectors returns 0 without contacting the firmware.
    EXPECT_EQ(ProgramPage(t.rig.transport, t.rig.slot, empty), 0u);
    EXPECT_TRUE(t.firmware->steps.empty());
    empty.sectors = 1;
    t.firmware->results[0x47] = 0x77;
    // Once the page has a sector it is sent, and the firmware's result comes back unchanged.
    EXPECT_EQ(ProgramPage(t.rig.transport, t.rig.slot, empty), 0x77u);
}

}  // namespace
}  // namespace nalor::test
