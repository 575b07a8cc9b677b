// Single flash pages for the tools: read (0x36) and write (0x37) through 0x800A0000 with the
// page's status word and the ECC and flash status registers, the registers' power-on values,
// the BE information blocks and the ONFI parameter page (0x32 with 0xEC).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"
#include "sim/SimLlfFirmwareTool.h"

namespace nalor::sim {
namespace {

constexpr uint32_t kPagePass = 1;
constexpr uint32_t kPageFail = 0;
constexpr uint8_t kOnfiSub = 0xEC;

struct PageRequest {
    int be, x;
    uint32_t block, page, bytes;
};

PageRequest Request(SimFirmwareContext& context, uint32_t stepWord) {
    const uint32_t p = context.mailbox(1);
    return {int((stepWord >> 8) & 0xFF), int((stepWord >> 16) & 0xFF), p & 0xFFFF, (p >> 16) & 0xFF, (p >> 24) * 512};
}

uint8_t Log2(uint32_t v) {
    uint8_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

}  // namespace

void SimLlfFirmware::publishRegisters(SimFirmwareContext& context) {
    SimMemory& m = context.memory();
    m.write32(kSimRegFlashStatus, kSimFlashPass);
    m.write32(kSimRegCorrectedBits, 0);
    m.write32(kSimRegEccStatus, 0);
    m.write32(kSimRegSectorShift, uint32_t(Log2(plan_.part)) << 24);
    m.write32(kSimRegBch, 1);
    // BE information: a register snapshot per BE, with the flash ID and the geometry words.
    uint8_t info[kSimBeInfoBytes];
    for (uint32_t be = 0; be < 2; ++be) {
        for (uint32_t i = 0; i < kSimBeInfoBytes / 4; ++i) PutLe32(&info[4 * i], 0xBE000000u | be << 16 | i);
        std::memcpy(&info[0x10], plan_.flashId.data(), plan_.flashId.size());
        PutLe32(&info[0x20], uint32_t(plan_.beNum) | uint32_t(plan_.chip) << 8 | uint32_t(plan_.word) << 16 |
                                 uint32_t(plan_.dieLimit) << 24);
        PutLe32(&info[0x24], plan_.phyBlksPerDie | uint32_t(plan_.gangNum) << 16);
        PutLe32(&info[0x90], 1);  // the BCH word the tools set for some ROMs
        m.write(be == 0 ? kSimBeInfo0 : kSimBeInfo1, info, sizeof info);
    }
}

void SimLlfFirmware::stepReadPage(SimFirmwareContext& context, uint32_t stepWord) {
    const PageRequest r = Request(context, stepWord);
    const int ce = nand_.ceIndex(r.be, r.x);
    std::vector<uint8_t> data(r.bytes, 0xFF);
    uint32_t area = kSimAreaErased;
    bool good = nand_.validBlock(ce, r.block) && r.page < nand_.pagesPerBlock() && !nand_.isBad(ce, r.block);
    for (const SimNandPageRef& fail : plan_.tools.readFails) {
        good &= !(fail.at.be == r.be && fail.at.x == r.x && fail.block == r.block && fail.page == r.page);
    }
    if (good) {
        uint16_t tag = 0;
        const std::vector<uint8_t>* held = nullptr;
        std::vector<uint8_t> table;
        if (const SimSystemPage* system = system_.find(nand_, ce, r.block, r.page)) {
            held = &system->data;
            area = system->area;
        } else if (toolOdbt(r.be, r.x, r.block, r.page, tag, entries_)) {
            table = EncodeOdbtPage(tag, entries_);
            held = &table;
            area = kSimAreaOdbt;
        } else if ((held = nand_.page(ce, r.block, r.page)) != nullptr) {
            area = kSimAreaData;
        }
        if (held) std::copy_n(held->begin(), std::min(held->size(), data.size()), data.begin());
    }
    SimMemory& m = context.memory();
    m.write(kSimPageData, data.data(), data.size());
    uint8_t status[16] = {};
    PutLe32(status, good ? area : kSimAreaErased);
    m.write(kSimPageStatus, status, sizeof status);
    m.write32(kSimRegEccStatus, good ? 0 : kSimEccUncorrectable);
    // A programmed page, like real flash, comes back with a few bits the ECC corrected; an erased
    // one with none.
    const uint32_t corrected = area == kSimAreaErased ? 0 : 1 + (uint32_t(ce) + r.block * 7u + r.page * 3u) % 3u;
    m.write32(kSimRegCorrectedBits, good ? corrected : kSimFailedBits);
    m.write32(kSimRegFlashStatus, kSimFlashPass);
    context.finishStep(good ? kPagePass : kPageFail);
}

// Programs an erased page of a good block; anything else fails with the flash status 0xE1.
void SimLlfFirmware::stepWritePage(SimFirmwareContext& context, uint32_t stepWord) {
    const PageRequest r = Request(context, stepWord);
    const int ce = nand_.ceIndex(r.be, r.x);
    bool good = nand_.validBlock(ce, r.block) && r.page < nand_.pagesPerBlock() && r.bytes > 0 &&
                nand_.page(ce, r.block, r.page) == nullptr;
    if (good) {
        std::vector<uint8_t> data(r.bytes);
        context.memory().read(kSimPageData, data.data(), data.size());
        good = nand_.program(ce, r.block, r.page, data.data(), data.size());
    }
    context.memory().write32(kSimRegFlashStatus, good ? kSimFlashPass : kSimFlashFail);
    context.finishStep(good ? kPagePass : kPageFail);
}

// Sub-code 0xEC, [1] = byte count: the ONFI parameter page at 0x80010000 for ONFI flash (first ID
// byte 0x2C or 0x89), all zeros for other flash.
void SimLlfFirmware::stepParameterPage(SimFirmwareContext& context, uint32_t stepWord) {
    if (uint8_t(stepWord >> 8) != kOnfiSub) {
        context.finishStep(0);
        return;
    }
    idTable_.fill(0);
    const uint8_t maker = plan_.flashId[0];
    if (maker == 0x2C || maker == 0x89) {
        uint8_t* page = idTable_.data();
        std::memcpy(page, "ONFI", 4);
        PutLe16(page + 4, 0x003E);  // revisions 1.0 to 4.0
        std::memset(page + 32, ' ', 12 + 20);
        const char* name = maker == 0x2C ? "MICRON" : "INTEL";
        std::memcpy(page + 32, name, std::strlen(name));
        std::memcpy(page + 44, "SIM-NAND-128G", 13);
        page[64] = maker;
        ReverseWords(idTable_.data(), idTable_.size());
    }
    context.memory().write(kSimIdTable, idTable_.data(), idTable_.size());
    context.finishStep(0);
}

}  // namespace nalor::sim
