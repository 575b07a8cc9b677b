/*
 * Plans and programs the ROM B system area of one drive. DeriveRomBLayout turns the flash geometry
 * into sector and page counts. RomBLayoutProblem rejects counts that the 8-bit sector field or the
 * SLC table cannot carry, and the Plan functions expand the SLC table's page numbers into
 * PageProgram lists. The Write functions take placement from the port slot and plan every section
 * before sending anything. They then feed each page to ProgramPage, which writes three mailboxes
 * and a step word and polls; the first failing page stops the write with a section-specific code.
 */
#include "llf/RomBSystemArea.h"

#include <algorithm>

#include "llf/Mailbox.h"
#include "transport/ResultCodes.h"

namespace nalor {
namespace {

// ECC of the sorting-board page, used in place of the slot's S block ECC.
constexpr uint8_t kSortingBlockEcc = 22;
// Sector count of the page at table[1] of a parameter group.
constexpr uint8_t kFirmwareTablesSectors = 0x6F;
constexpr uint8_t kSBlockFirstPageSectors = 2;
constexpr uint8_t kSBlockPageSectors = 4;
constexpr uint8_t kSortingBlockSectors = 2;
constexpr uint32_t kRuntimeCodeSectors = kRuntimeCodeBytes / 512;  // 462
// Largest sector count the 8-bit sectors field and the top byte of the location word can hold.
constexpr uint32_t kMaxSectorCount = 0xFF;
// In this test mode the S block range ends at page 5 and an extra sorting-board page follows.
constexpr uint32_t kTestModeSortingBoard = 3;

// Sectors of a table of the given byte size in whole kilobytes.
uint32_t KilobyteSectors(uint32_t bytes) { return 2 * (bytes / 1024) + (bytes % 1024 != 0 ? 2 : 0); }

// Appends the pages of one section to a plan.
class PagePlan {
public:
    // Clearing means each plan replaces what the vector held; place and pages are kept by
    // reference and must outlive the plan.
    PagePlan(const SystemAreaPlace& place, uint8_t step, uint16_t block, uint32_t area,
             std::vector<PageProgram>& pages)
        : place_(place), step_(step), block_(block), area_(area), pages_(pages) {
        pages_.clear();
    }
    // Page and sectors are narrowed to 8 bits; the layout check and the sorting-page check keep
    // them in range.
    void page(uint32_t page, uint32_t sectors, uint32_t address, uint8_t ecc) {
        PageProgram p;
        p.step = step_;
        p.be = place_.be;
        p.ce = place_.ce;
        p.ecc = ecc;
        p.block = block_;
        p.page = uint8_t(page);
        p.sectors = uint8_t(sectors);
        p.area = area_;
        p.address = address;
        pages_.push_back(p);
    }
    // Pages first to last (both included; none when first > last), all from one address.
    void range(int first, int last, uint32_t sectors, uint32_t address, uint8_t ecc) {
        for (int p = first; p <= last; ++p) page(uint32_t(p), sectors, address, ecc);
    }

private:
    const SystemAreaPlace& place_;
    uint8_t step_;
    uint16_t block_;
    uint32_t area_;
    std::vector<PageProgram>& pages_;
};

// Highest SLC table index the parameter group reads: T[2] before the tables, then one entry
// per table page and the end of the last filler range.
uint32_t LastParamGroupIndex(const RomBLayout& layout) { return 2 + layout.mapPages + layout.tablePages; }

uint8_t EffectiveBch(uint8_t bch) { return bch != 0 ? bch : 22; }

// Returns false so callers can return its result directly.
bool Fail(PortSlot& slot, int32_t code, const SystemAreaPlace& place) {
    slot.errorCode = code;
    slot.errorLocation = SystemAreaLocation(place);
    return false;
}

bool RejectLayout(Transport& transport, PortSlot& slot, const SystemAreaPlace& place, const char* why) {
    NALOR_TRACE(transport.trace, "[Doing LLF] ==> System area beyond the station's limits: %s\n", why);
    return Fail(slot, kErrGeometryLimits, place);
}

// The four group sections in programming order with their failure codes.
struct Section {
    std::vector<PageProgram> pages;
    int32_t failureCode = 0;
};

// Fills sections at indices 2*copy and 2*copy+1, giving param 0, code 0, param 1, code 1; the
// first plan that fails returns false and leaves the rest unplanned.
bool PlanGroupSections(const SystemAreaPlace& place, const SlcPages& table, const RomBLayout& layout,
                       std::array<Section, 4>& sections) {
    static constexpr int32_t kParamCodes[2] = {kErrParamGroupCopy0, kErrParamGroupCopy1};
    static constexpr int32_t kCodeCodes[2] = {kErrCodeGroupCopy0, kErrCodeGroupCopy1};
    for (int copy = 0; copy < 2; ++copy) {
        Section& param = sections[size_t(2 * copy)];
        Section& code = sections[size_t(2 * copy + 1)];
        param.failureCode = kParamCodes[copy];
        code.failureCode = kCodeCodes[copy];
        if (!PlanParamGroup(place, copy, table, layout, param.pages)) return false;
        if (!PlanCodeGroup(place, copy, table, layout, code.pages)) return false;
    }
    return true;
}

bool PlanSBlocks(const SystemAreaPlace& place, const RomBWriteInputs& inputs, std::array<Section, 2>& copies) {
    copies[0].failureCode = kErrSBlockCopy0;
    copies[1].failureCode = kErrSBlockCopy1;
    for (int copy = 0; copy < 2; ++copy) {
        if (!PlanSBlockCopy(place, copy, inputs.table, inputs.bch, inputs.testMode, copies[size_t(copy)].pages))
            return false;
    }
    return true;
}

// Programs the sections in order; the first page that is not programmed ends the write.
template <size_t N>
bool ProgramSections(Transport& transport, PortSlot& slot, const SystemAreaPlace& place,
                     const std::array<Section, N>& sections) {
    // Pages go strictly in order, so a failure leaves every earlier page programmed and none after
    // it.
    for (const Section& section : sections) {
        for (const PageProgram& page : section.pages) {
            if (ProgramPage(transport, slot, page) != 0) {
                NALOR_TRACE(transport.trace, "Write gulLLFtrans[0]=0x15 Failed!!\n");
                // Any nonzero ProgramPage result, whether transport or firmware, maps to the
                // section's own code.
                return Fail(slot, section.failureCode, place);
            }
        }
    }
    return true;
}

// The inputs hold their own copy of the SLC table as it is now.
RomBWriteInputs InputsOf(LlfEnv& env, const ProductionConfig& config) {
    RomBWriteInputs inputs;
    inputs.table = env.station.slcTable.snapshot();
    inputs.bch = env.station.settings.bch;
    inputs.testMode = config.testMode;
    return inputs;
}

}  // namespace

uint32_t ProgramPage(Transport& transport, PortSlot& slot, const PageProgram& request) {
    if (request.sectors == 0) return 0;
    // Block is in bits 0-15, page in 16-23 and sectors in 24-31; e.g. block 0x0123, page 5 and 32
    // sectors give 0x20050123.
    const uint32_t location = request.block | uint32_t(request.page) << 16 | uint32_t(request.sectors) << 24;
    // Address, area and location go to mailboxes 3, 2 and 1 before the step word; the || chain
    // stops at the first failed write.
    if (!WriteMailbox(transport, slot, 3, request.address) || !WriteMailbox(transport, slot, 2, request.area) ||
        !WriteMailbox(transport, slot, 1, location)) {
        NALOR_TRACE(transport.trace, "Write gulLLFtrans[1] Failed!!\n");
        return 1;
    }
    // Step is in bits 0-7, BE in 8-15, CE in 16-23 and ECC in 24-31; e.g. step 0x47, BE 1, CE 2
    // and ECC 0 give 0x00020147.
    const uint32_t stepWord =
        request.step | uint32_t(request.be) << 8 | uint32_t(request.ce) << 16 | uint32_t(request.ecc) << 24;
    if (!WriteStepWord(transport, slot, stepWord)) {
        NALOR_TRACE(transport.trace, "Write gulLLFtrans[0]=0x15 Failed!!\n");
        return 1;
    }
    uint32_t result = 0;
    if (!PollResult(transport, slot, result)) {
        NALOR_TRACE(transport.trace, "Get Firmware Result Failed!!\n");
        return 1;
    }
    return result;
}

RomBLayout DeriveRomBLayout(const FlashGeometry& geometry) {
    RomBLayout layout;
    layout.groups = uint32_t(geometry.BankNum) * geometry.GroupNum;
    // Beyond a shift of 16 the count no longer fits its 8 bits; keep the shift defined.
    layout.sectorsPerPage = geometry.GangSizeShift < 32 ? (uint32_t(1) << geometry.GangSizeShift) / 512 : 0;
    // Two groups per byte; an odd count still needs the byte of its last group.
    layout.mapSectors = KilobyteSectors((layout.groups + 1) / 2);
    // Four bytes per group: 1000 groups give 4000 bytes, rounded to 4 KB or 8 sectors, while their
    // group map of 500 bytes takes 2 sectors.
    layout.tableSectors = KilobyteSectors(4 * layout.groups);
    const uint32_t sp = layout.sectorsPerPage;
    // When sectorsPerPage is 0 (a page under 512 bytes or a shift past 31), the page counts stay 0
    // and RomBLayoutProblem rejects the layout.
    if (sp != 0) {
        // Counts round up to whole pages; with 32 sectors per page, 2 map and 8 table sectors need
        // 1 page each and the 462 code sectors need 15.
        layout.mapPages = (layout.mapSectors + sp - 1) / sp;
        layout.tablePages = (layout.tableSectors + sp - 1) / sp;
        layout.codePages = (kRuntimeCodeSectors + sp - 1) / sp;
    }
    return layout;
}

const char* RomBLayoutProblem(const RomBLayout& layout) {
    // Only the first failing check is reported; e.g. a 128 KB page gives 256 sectors, one past the
    // 8-bit field.
    if (layout.sectorsPerPage == 0 || layout.sectorsPerPage > kMaxSectorCount)
        return "page size outside 512 bytes to 64 KB";
    if (layout.mapSectors > kMaxSectorCount || layout.tableSectors > kMaxSectorCount)
        return "too many groups for the group map and replacement table";
    // PlanParamGroup reads up to table[2 + mapPages + tablePages], and PlanCodeGroup reads up to
    // table[codePages].
    if (LastParamGroupIndex(layout) >= kSlcTableSize) return "parameter group needs more pages than the SLC table has";
    if (layout.codePages >= kSlcTableSize) return "code group needs more pages than the SLC table has";
    return nullptr;
}

SystemAreaPlace SystemAreaPlaceOf(const PortSlot& slot) {
    SystemAreaPlace place;
    place.be = slot.systemBe;
    place.ce = slot.systemCe;
    place.sBlocks = slot.sBlocks;
    // The slot interleaves the four group blocks; the place splits them by kind.
    place.paramGroups = {slot.systemGroupBlocks[0], slot.systemGroupBlocks[2]};
    place.codeGroups = {slot.systemGroupBlocks[1], slot.systemGroupBlocks[3]};
    // These become the back door's first page and the ECC of every S block page except the first
    // and the sorting page.
    place.backDoorPage = slot.systemWriteValues[0];
    place.sBlockEcc = slot.systemWriteValues[1];
    return place;
}

bool PlanSBlockCopy(const SystemAreaPlace& place, int copy, const SlcPages& table, uint8_t bch,
                    uint32_t testMode, std::vector<PageProgram>& pages) {
    // Any other copy index returns false with pages untouched.
    if (copy < 0 || copy > 1) return false;
    PagePlan plan(place, kStepSBlockPage, place.sBlocks[size_t(copy)], kAreaSBlock, pages);
    const int t0 = table[0];
    const int t1 = table[1];
    const int p0 = place.backDoorPage;
    const uint8_t v = place.sBlockEcc;
    // Page table[0] carries 2 parameter-block sectors at the effective BCH; pages up to table[1] -
    // 1 carry 4 sectors each at ECC V.
    plan.page(uint32_t(t0), kSBlockFirstPageSectors, kParamBlockAddress, EffectiveBch(bch));
    plan.range(t0 + 1, t1 - 1, kSBlockPageSectors, kParamBlockAddress, v);
    plan.page(uint32_t(p0), kSBlockPageSectors, kBackDoorAddress, v);
    // The range runs to page 6, or to 5 in sorting-board mode; with P0 at or past that end it adds
    // no page.
    const int last = testMode == kTestModeSortingBoard ? 5 : 6;
    // The back door repeats its first sectors on every page of the range.
    plan.range(p0 + 1, last, kSBlockPageSectors, kBackDoorAddress, v);
    if (testMode == kTestModeSortingBoard) {
        // With last 5, P0 3 gives page 6 and P0 9 gives page 10.
        const int sortingPage = std::max(last, p0) + 1;
        // A P0 of 255 fails here, with the earlier pages already in the list.
        if (sortingPage > 0xFF) return false;
        plan.page(uint32_t(sortingPage), kSortingBlockSectors, kSortingParamBlockAddress, kSortingBlockEcc);
    }
    return true;
}

bool PlanParamGroup(const SystemAreaPlace& place, int copy, const SlcPages& table, const RomBLayout& layout,
                    std::vector<PageProgram>& pages) {
    // A rejected layout plans nothing, so the table indices below stay inside the SLC table.
    if (copy < 0 || copy > 1 || RomBLayoutProblem(layout) != nullptr) return false;
    PagePlan plan(place, kStepGroupPage, place.paramGroups[size_t(copy)], kAreaParamGroup, pages);
    const uint32_t sp = layout.sectorsPerPage;
    // Page table[0] holds a full page of the parameter block, fillers up to table[1] repeat the
    // firmware tables' first page, and table[1] sends 0x6F sectors of them.
    plan.page(table[0], sp, kParamBlockAddress, 0);
    plan.range(table[0] + 1, table[1] - 1, sp, kFirmwareTablesAddress, 0);
    plan.page(table[1], kFirmwareTablesSectors, kFirmwareTablesAddress, 0);
    plan.range(table[1] + 1, table[2] - 1, sp, kGroupMapAddress, 0);
    size_t j = 2;
    // Every table page is followed by filler pages up to the next table entry; the layout
    // check keeps j + 1 inside the table.
    for (uint32_t k = 0; k < layout.mapPages; ++k, ++j) {
        // Page k sends the k-th page-sized slice; e.g. with sp 32, slice 1 starts 16 KB past the
        // base.
        plan.page(table[j], sp, kGroupMapAddress + k * sp * 512, 0);
        plan.range(table[j] + 1, table[j + 1] - 1, sp, kGroupMapAddress, 0);
    }
    // j continues from the map pages, so the replacement table follows the group map in SLC order.
    for (uint32_t k = 0; k < layout.tablePages; ++k, ++j) {
        plan.page(table[j], sp, kReplacementTableAddress + k * sp * 512, 0);
        plan.range(table[j] + 1, table[j + 1] - 1, sp, kReplacementTableAddress, 0);
    }
    return true;
}

bool PlanCodeGroup(const SystemAreaPlace& place, int copy, const SlcPages& table, const RomBLayout& layout,
                   std::vector<PageProgram>& pages) {
    if (copy < 0 || copy > 1 || RomBLayoutProblem(layout) != nullptr) return false;
    PagePlan plan(place, kStepGroupPage, place.codeGroups[size_t(copy)], kAreaCodeGroup, pages);
    const uint32_t sp = layout.sectorsPerPage;
    for (size_t k = 0; k < layout.codePages; ++k) {
        // Code page k comes from table[k], and the fillers up to table[k+1] repeat the first code
        // page.
        plan.page(table[k], sp, kRuntimeCodeAddress + uint32_t(k) * sp * 512, 0);
        plan.range(table[k] + 1, table[k + 1] - 1, sp, kRuntimeCodeAddress, 0);
    }
    return true;
}

bool WriteSBlockAndBackDoor(Transport& transport, PortSlot& slot, const RomBWriteInputs& inputs,
                            const FlashGeometry& geometry) {
    const SystemAreaPlace place = SystemAreaPlaceOf(slot);
    const RomBLayout layout = DeriveRomBLayout(geometry);
    // The S block is of no use without the groups, so the whole system area must fit first.
    if (const char* problem = RomBLayoutProblem(layout)) return RejectLayout(transport, slot, place, problem);
    std::array<Section, 2> copies;
    if (!PlanSBlocks(place, inputs, copies))
        return RejectLayout(transport, slot, place, "sorting board block past the last page");
    // These group plans only prove the fit; this function never programs them.
    std::array<Section, 4> groups;
    if (!PlanGroupSections(place, inputs.table, layout, groups))
        return RejectLayout(transport, slot, place, "group pages outside the SLC table");
    // Copy 0 is programmed completely before copy 1, so a failure in copy 0 leaves copy 1 unsent.
    return ProgramSections(transport, slot, place, copies);
}

bool WritePCGroup(Transport& transport, PortSlot& slot, const RomBWriteInputs& inputs, const FlashGeometry& geometry) {
    const SystemAreaPlace place = SystemAreaPlaceOf(slot);
    const RomBLayout layout = DeriveRomBLayout(geometry);
    if (const char* problem = RomBLayoutProblem(layout)) return RejectLayout(transport, slot, place, problem);
    std::array<Section, 4> groups;
    if (!PlanGroupSections(place, inputs.table, layout, groups))
        return RejectLayout(transport, slot, place, "group pages outside the SLC table");
    // Sections go in PlanGroupSections order, and each failure is reported with its section's
    // code.
    return ProgramSections(transport, slot, place, groups);
}

bool WriteSBlockAndBackDoor(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, const FlashGeometry& geometry) {
    // The env overloads gather the inputs through InputsOf and use the env's transport.
    return WriteSBlockAndBackDoor(env.transport, slot, InputsOf(env, config), geometry);
}

bool WritePCGroup(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, const FlashGeometry& geometry) {
    return WritePCGroup(env.transport, slot, InputsOf(env, config), geometry);
}

}  // namespace nalor
