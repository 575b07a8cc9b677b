// The system area as the tools read it: the S block search (0x41), the S block handed back
// (0x42), group reads (0x38) and the self-test result the drive leaves in page 7 of its S block.
#include <algorithm>
#include <vector>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"
#include "sim/SimLlfFirmwareTool.h"

namespace nalor::sim {
namespace {

constexpr uint32_t kGroupRefused = 0;
constexpr size_t kSBlockBytes = 1024;
constexpr size_t kSlcTableOffset = 928;
constexpr size_t kSlcEntries = 64;
constexpr size_t kGroupNumOffset = 304;
constexpr size_t kTestModeOffset = 504;
constexpr size_t kLoopOffset = 506;
constexpr uint32_t kSubGroup = 0;
constexpr uint32_t kSubEarlyBad = 2;
constexpr uint32_t kSelfTestMsPerLoop = 61000;

}  // namespace

const SimSystemPage* SimLlfFirmware::sBlockCopy(uint32_t& block) const {
    if (!system_.placed || !system_.hasParamPage) return nullptr;
    for (uint16_t b : system_.sBlocks) {
        const SimSystemPage* page = system_.find(nand_, nand_.ceIndex(0, 0), b, system_.paramPage);
        if (page && page->area == kSimAreaSBlock && page->data.size() >= kSBlockBytes) {
            block = b;
            return page;
        }
    }
    return nullptr;
}

// [1] = 0x01000000. The S block (controller word order) at 0x80300000 and its block, or 0x0100.
void SimLlfFirmware::stepFindSBlock(SimFirmwareContext& context) {
    uint32_t block = 0;
    const SimSystemPage* page = plan_.tools.sBlockLost ? nullptr : sBlockCopy(block);
    if (!page) {
        context.finishStep(kSimNoSBlock);
        return;
    }
    context.memory().write(kSimTransferArea, page->data.data(), kSBlockBytes);
    context.finishStep(block);
}

// The host hands the S block back at 0x80400000 before it reads groups; the groups are found
// from the flash's own copy, so nothing is kept.
void SimLlfFirmware::stepTakeSBlock(SimFirmwareContext& context) { context.finishStep(0); }

// [1] = n << 16 | v, sub-code in bits 24-31: n sectors at 0x80300000 of the system group at
// block v. Sub-code 0: the group's table pages T[0], T[1], ... of the S block's SLC table, each
// a whole page of sp sectors (0xFF where nothing was written). Sub-code 2 (a parameter group
// only): the early-bad map, controller word order. Answers n, or 0 for an unknown group.
void SimLlfFirmware::stepReadGroup(SimFirmwareContext& context, uint32_t stepWord) {
    const uint32_t sectors = context.mailbox(1) >> 16;
    const uint32_t v = context.mailbox(1) & 0xFFFF;
    const uint32_t sub = stepWord >> 24;
    uint32_t sBlock = 0;
    const SimSystemPage* s = sBlockCopy(sBlock);
    const auto group = std::find(system_.groups.begin(), system_.groups.end(), uint16_t(v));
    if (!s || !system_.groupsPlaced || group == system_.groups.end() || sectors == 0) {
        context.finishStep(kGroupRefused);
        return;
    }
    const bool para = (group - system_.groups.begin()) % 2 == 0;
    uint8_t image[kSBlockBytes];
    std::copy_n(s->data.begin(), kSBlockBytes, image);
    ReverseWords(image, sizeof image);
    std::vector<uint8_t> data(size_t(sectors) * 512, 0xFF);
    if (sub == kSubEarlyBad && para) {
        const std::vector<uint8_t>& map = earlyBadMap(toolBanks(GetBe16(image + kGroupNumOffset)));
        std::fill(data.begin(), data.end(), uint8_t(0));
        std::copy_n(map.begin(), std::min(map.size(), data.size()), data.begin());
        ReverseWords(data.data(), data.size());
    } else if (sub == kSubGroup) {
        const uint32_t sp = std::clamp<uint32_t>((1u << std::min<uint8_t>(plan_.gangSizeShift, 16)) / 512, 1, 255);
        const size_t pageBytes = size_t(sp) * 512;
        const int ce = nand_.ceIndex(0, 0);
        for (size_t j = 0, at = 0; j < kSlcEntries && at < data.size(); ++j, at += pageBytes) {
            const SimSystemPage* page = system_.find(nand_, ce, v, image[kSlcTableOffset + j]);
            if (page) std::copy_n(page->data.begin(), std::min({page->data.size(), pageBytes, data.size() - at}),
                                  data.begin() + std::ptrdiff_t(at));
        }
    } else {
        context.finishStep(kGroupRefused);
        return;
    }
    if (!context.memory().write(kSimTransferArea, data.data(), data.size())) {
        context.finishStep(kGroupRefused);
        return;
    }
    context.finishStep(sectors);
}

// The self test runs in the drive after a passed format whose S block asks for it; it leaves
// its result record (error, sub error, loop number, used milliseconds, little-endian) in page 7
// of both S block copies, once.
void SimLlfFirmware::writeSelfTestResult() {
    uint32_t block = 0;
    const SimSystemPage* s = sBlockCopy(block);
    if (!s) return;
    uint8_t image[kSBlockBytes];
    std::copy_n(s->data.begin(), kSBlockBytes, image);
    ReverseWords(image, sizeof image);
    if (!(image[kTestModeOffset] & 1)) return;
    const uint32_t loops = GetBe16(image + kLoopOffset);
    uint8_t record[512] = {};
    PutLe32(record, plan_.tools.selfTestError);
    PutLe32(record + 4, plan_.tools.selfTestSubError);
    PutLe32(record + 8, loops);
    PutLe32(record + 12, loops * kSelfTestMsPerLoop);
    const int ce = nand_.ceIndex(0, 0);
    for (uint16_t b : system_.sBlocks) {
        if (kSimSelfTestPage >= nand_.pagesPerBlock() || nand_.page(ce, b, kSimSelfTestPage) != nullptr) continue;
        if (nand_.program(ce, b, kSimSelfTestPage, record, sizeof record))
            system_.put(ce, b, kSimSelfTestPage, kSimAreaSBlock, record, sizeof record);
    }
}

}  // namespace nalor::sim
