// System-area content and writes: the parameter block proposal (step 0x1E), the whole system
// area from SDRAM (0x22, ROM A), the self-test pattern (0x23) and single pages (0x47, 0x48,
// ROM B).
//
// Layout of the system blocks, in gang pages T[i] of the SLC table (image bytes 928-991 of the
// parameter block) with sp = 2^GangSizeShift / 512 sectors per page:
//   S block copy i:   T[0] the parameter block (2 sectors); T[0]+1 .. T[1]-1 the parameter block
//                     (4 sectors); T[1] .. L the back door (4 sectors from 0x80620000 each), L = 5
//                     with TEST_MODE 3 (then page L+1: 2 sectors of the second parameter block),
//                     else 6.
//   parameter group:  T[0] the parameter block; up to T[1] the transfer area (T[1] with 111
//                     sectors); then the group map and the replacement table, a T entry per page
//                     of each, the pages between two entries repeating the section's first page.
//   code group:       the run-time code (462 sectors), page k at T[k], likewise; step 0x23 adds
//                     the self-test pattern at the entries after the code.
// Step 0x22 writes this layout itself; on ROM B the host programs it page by page.
#include <algorithm>
#include <vector>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"

namespace nalor::sim {
namespace {

constexpr uint32_t kSBlockStep = 0x48;
constexpr uint32_t kWriteFailed = 0x48;       // step 0x22 and 0x23: something was not written
constexpr uint32_t kPageFailed = 1;           // step 0x47/0x48: the page was not programmed
constexpr uint32_t kPageRefused = 2;          // ... the request does not name a system page
constexpr uint32_t kParamBlockBytes = 1024;
constexpr uint32_t kSecondParamBlock = kSimOwnParamBlock + kParamBlockBytes;
constexpr size_t kSlcTableOffset = 928;
constexpr size_t kSlcEntries = 64;
constexpr size_t kTestModeOffset = 504;
constexpr uint32_t kRuntimeCodeSectors = kSimRuntimeCodeBytes / 512;
constexpr uint32_t kTransferSectors = 0x6F;

// Which system area a block of the system CE belongs to, and which copy.
struct Role {
    bool system = false;
    SimSystemPart part = SimSystemPart::SBlock;
    uint8_t copy = 0;
};

Role RoleOf(const SimSystemStore& s, uint32_t block) {
    if (s.placed && (block == s.sBlocks[0] || block == s.sBlocks[1]))
        return {true, SimSystemPart::SBlock, uint8_t(block == s.sBlocks[0] ? 0 : 1)};
    if (s.groupsPlaced) {
        for (size_t i = 0; i < s.groups.size(); ++i) {
            if (block == s.groups[i])
                return {true, i % 2 == 0 ? SimSystemPart::Para : SimSystemPart::Code, uint8_t(i / 2)};
        }
    }
    return {};
}

uint32_t AreaOf(SimSystemPart part) {
    return part == SimSystemPart::SBlock ? kSimAreaSBlock
           : part == SimSystemPart::Para ? kSimAreaParaGroup
                                         : kSimAreaCodeGroup;
}

// Sectors of a table of the given bytes in whole kilobytes.
uint32_t KilobyteSectors(uint64_t bytes) { return uint32_t(2 * (bytes / 1024) + (bytes % 1024 ? 2 : 0)); }

// The pages one system block gets, in the order they are programmed.
struct PagePlan {
    struct Page {
        uint32_t page, sectors, address;
    };
    std::vector<Page> pages;
    bool fits = true;

    void add(uint32_t page, uint32_t sectors, uint32_t address) { pages.push_back({page, sectors, address}); }
    void range(uint32_t first, uint32_t last, uint32_t sectors, uint32_t address) {
        for (uint32_t p = first; p <= last && first <= last; ++p) add(p, sectors, address);
    }
};

class Layout {
public:
    Layout(const uint8_t* image, uint32_t sp, uint64_t groups) : image_(image), sp_(sp), groups_(groups) {}

    uint32_t t(size_t i, PagePlan& plan) const {
        if (i >= kSlcEntries) {
            plan.fits = false;
            return 0;
        }
        return image_[kSlcTableOffset + i];
    }

    PagePlan sBlock() const {
        PagePlan plan;
        const bool sorting = image_[kTestModeOffset] == 3;
        const uint32_t t0 = t(0, plan), p0 = t(1, plan);
        plan.add(t0, 2, kSimOwnParamBlock);
        if (p0 > 0) plan.range(t0 + 1, p0 - 1, 4, kSimOwnParamBlock);
        const uint32_t last = sorting ? 5 : 6;
        plan.add(p0, 4, kSimBackDoor);
        plan.range(p0 + 1, last, 4, kSimBackDoor);
        if (sorting) plan.add(std::max(last, p0) + 1, 2, kSecondParamBlock);
        return plan;
    }

    PagePlan paraGroup() const {
        PagePlan plan;
        plan.add(t(0, plan), sp_, kSimOwnParamBlock);
        fillers(plan, 0, kSimTransferArea);
        plan.add(t(1, plan), kTransferSectors, kSimTransferArea);
        fillers(plan, 1, kSimGroupMap);
        size_t j = 2;
        section(plan, j, kSimGroupMap, KilobyteSectors(groups_ / 2));
        section(plan, j, kSimReplacementTable, KilobyteSectors(4 * groups_));
        return plan;
    }

    PagePlan codeGroup(size_t firstEntry, uint32_t address, uint32_t sectors) const {
        PagePlan plan;
        size_t j = firstEntry;
        section(plan, j, address, sectors);
        return plan;
    }

    uint32_t pagesOf(uint32_t sectors) const { return (sectors + sp_ - 1) / sp_; }

private:
    // Pages T[j] + 1 .. T[j + 1] - 1 repeat the section's first page.
    void fillers(PagePlan& plan, size_t j, uint32_t address) const {
        const uint32_t from = t(j, plan) + 1, to = t(j + 1, plan);
        if (to > 0) plan.range(from, to - 1, sp_, address);
    }
    void section(PagePlan& plan, size_t& j, uint32_t address, uint32_t sectors) const {
        for (uint32_t k = 0; k < pagesOf(sectors); ++k, ++j) {
            plan.add(t(j, plan), sp_, address + k * sp_ * 512);
            fillers(plan, j, address);
        }
    }

    const uint8_t* image_;
    uint32_t sp_;
    uint64_t groups_;
};

}  // namespace

// The block the firmware proposed with step 0x20 (or proposes now), with the system area's
// block numbers and the firmware's SLC table when the block carries none.
void SimLlfFirmware::stepStartContent(SimFirmwareContext& context) {
    if (!ownBlockProposed_) stepOwnParamBlock(context);
    context.memory().read(kSimOwnParamBlock, image_.data(), image_.size());
    ReverseWords(image_.data(), image_.size());
    uint8_t* b = image_.data();
    if (system_.placed) {
        PutBe16(b + 220, system_.sBlocks[0]);
        PutBe16(b + 222, system_.sBlocks[1]);
    }
    if (system_.groupsPlaced) {
        PutBe16(b + 224, system_.groups[0]);
        PutBe16(b + 228, system_.groups[1]);
        PutBe16(b + 232, system_.groups[2]);
        PutBe16(b + 236, system_.groups[3]);
    }
    if (GetBe32(b + kSlcTableOffset) == 0) {
        for (size_t i = 0; i < kSlcEntries; ++i) b[kSlcTableOffset + i] = uint8_t(i);
    }
    ReverseWords(image_.data(), image_.size());
    context.memory().write(kSimOwnParamBlock, image_.data(), image_.size());
    context.finishStep(0);
}

uint32_t SimLlfFirmware::programSystemPage(SimFirmwareContext& context, int ce, uint32_t block, uint32_t page,
                                           uint32_t sectors, uint32_t area, uint32_t address) {
    if (sectors == 0) return 0;
    const Role role = RoleOf(system_, block);
    if (ce < 0 || ce != nand_.ceIndex(0, 0) || !role.system || area != AreaOf(role.part) ||
        page >= nand_.pagesPerBlock()) {
        return kPageRefused;
    }
    for (const SimSystemFaultPlan::PageFail& fail : systemFaults_.pageFails) {
        if (fail.part == role.part && fail.copy == role.copy) return kPageFailed;
    }
    std::vector<uint8_t> data(size_t(sectors) * 512);
    context.memory().read(address, data.data(), data.size());
    if (!nand_.program(ce, block, page, data.data(), data.size()) ||
        !system_.put(ce, block, page, area, data.data(), data.size())) {
        return kPageFailed;
    }
    if (role.part == SimSystemPart::SBlock && address == kSimOwnParamBlock &&
        (!system_.hasParamPage || page < system_.paramPage)) {
        system_.hasParamPage = true;
        system_.paramPage = uint16_t(page);
    }
    return 0;
}

// [3] data address, [2] area word, [1] block | page << 16 | sectors << 24; the step word names
// BE, CE and the ECC strength (the simulated flash corrects everything).
void SimLlfFirmware::stepProgramSystemPage(SimFirmwareContext& context, uint32_t stepWord) {
    const uint32_t request = context.mailbox(1);
    const uint32_t area = context.mailbox(2);
    const bool sBlockStep = (stepWord & 0xFF) == kSBlockStep;
    if (sBlockStep != (area == kSimAreaSBlock)) {
        context.finishStep(kPageRefused);
        return;
    }
    const int ce = nand_.ceIndex(int((stepWord >> 8) & 0xFF), int((stepWord >> 16) & 0xFF) * 2);
    context.finishStep(programSystemPage(context, ce, request & 0xFFFF, (request >> 16) & 0xFF, request >> 24, area,
                                         context.mailbox(3)));
}

uint32_t SimLlfFirmware::writeWholeSystemArea(SimFirmwareContext& context) {
    const int ce = nand_.ceIndex(0, 0);
    if (!system_.placed || !system_.groupsPlaced || ce < 0) return kWriteFailed;
    context.memory().read(kSimOwnParamBlock, image_.data(), image_.size());
    ReverseWords(image_.data(), image_.size());
    const uint32_t sp = std::clamp<uint32_t>((1u << std::min<uint8_t>(plan_.gangSizeShift, 16)) / 512, 1, 255);
    const Layout layout(image_.data(), sp, uint64_t(geometry_.bankNum) * geometry_.groupNum);
    const PagePlan sBlock = layout.sBlock();
    const PagePlan para = layout.paraGroup();
    const PagePlan code = layout.codeGroup(0, kSimRuntimeCode, kRuntimeCodeSectors);
    if (!sBlock.fits || !para.fits || !code.fits) return kWriteFailed;  // nothing written
    system_.hasParamPage = false;

    struct Target {
        uint32_t block;
        const PagePlan* plan;
        uint32_t area;
    };
    const Target targets[] = {
        {system_.sBlocks[0], &sBlock, kSimAreaSBlock},    {system_.sBlocks[1], &sBlock, kSimAreaSBlock},
        {system_.groups[0], &para, kSimAreaParaGroup},    {system_.groups[1], &code, kSimAreaCodeGroup},
        {system_.groups[2], &para, kSimAreaParaGroup},    {system_.groups[3], &code, kSimAreaCodeGroup},
    };
    for (const Target& target : targets) {
        if (nand_.erase(ce, target.block) != SimNand::Erase::Done) return kWriteFailed;
        for (const PagePlan::Page& p : target.plan->pages) {
            if (programSystemPage(context, ce, target.block, p.page, p.sectors, target.area, p.address) != 0)
                return kWriteFailed;
        }
    }
    return 0;
}

void SimLlfFirmware::stepWriteSystemArea(SimFirmwareContext& context) {
    if (systemFaults_.systemAreaResult != 0) {
        context.finishStep(systemFaults_.systemAreaResult);
        return;
    }
    const uint32_t result = writeWholeSystemArea(context);
    system_.prune(nand_);
    context.finishStep(result);
}

// The self-test pattern (BufSplitNum gang pages at 0x80600000) goes into both code groups, at
// the SLC table entries after the run-time code.
void SimLlfFirmware::stepWriteSelfTestGroup(SimFirmwareContext& context) {
    if (systemFaults_.selfTestResult != 0) {
        context.finishStep(systemFaults_.selfTestResult);
        return;
    }
    const int ce = nand_.ceIndex(0, 0);
    if (!system_.groupsPlaced || ce < 0) {
        context.finishStep(kWriteFailed);
        return;
    }
    context.memory().read(kSimOwnParamBlock, image_.data(), image_.size());
    ReverseWords(image_.data(), image_.size());
    const uint32_t sp = std::clamp<uint32_t>((1u << std::min<uint8_t>(plan_.gangSizeShift, 16)) / 512, 1, 255);
    const Layout layout(image_.data(), sp, 0);
    const PagePlan pattern =
        layout.codeGroup(layout.pagesOf(kRuntimeCodeSectors), kSimRuntimeCode, uint32_t(plan_.bufSplitNum) * sp);
    uint32_t result = pattern.fits ? 0 : kWriteFailed;
    for (size_t copy = 0; copy < 2 && result == 0; ++copy) {
        for (const PagePlan::Page& p : pattern.pages) {
            if (programSystemPage(context, ce, system_.groups[2 * copy + 1], p.page, p.sectors, kSimAreaCodeGroup,
                                  p.address) != 0) {
                result = kWriteFailed;
                break;
            }
        }
    }
    context.finishStep(result);
}

bool SimLlfFirmware::readSBlock(std::array<uint8_t, 1024>& out) const {
    if (!system_.placed || !system_.hasParamPage) return false;
    for (uint16_t block : system_.sBlocks) {
        const SimSystemPage* page = system_.find(nand_, nand_.ceIndex(0, 0), block, system_.paramPage);
        if (!page || page->area != kSimAreaSBlock || page->data.size() < out.size()) continue;
        std::copy_n(page->data.begin(), out.size(), out.begin());
        ReverseWords(out.data(), out.size());
        return true;
    }
    return false;
}

}  // namespace nalor::sim
