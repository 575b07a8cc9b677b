// Flash geometry and identification steps: 0x04 to 0x08, 0x0D, 0x0E and 0x20.
#include <cstring>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"

namespace nalor::sim {

void SimLlfFirmware::stepFlashConfig(SimFirmwareContext& context, int part) {
    const SimNandPlan& p = plan_;
    switch (part) {
    case 1:
        context.setMailbox(1, uint32_t(p.beNum) | uint32_t(p.chip) << 8 | uint32_t(p.word) << 16 |
                                  uint32_t(p.dieLimit) << 24);
        context.setMailbox(2, (p.phyBlksPerChip() & 0xFFFF) | uint32_t(p.dramPreserveGroupNum) << 16);
        context.finishStep(uint32_t(p.groupNum) | uint32_t(p.bankNum) << 16 | uint32_t(p.cePerPkg) << 24);
        return;
    case 2:
        context.setMailbox(1, uint32_t(p.gangNum) | uint32_t(p.part) << 16 | uint32_t(p.gangSizeShift) << 24);
        context.setMailbox(2, uint32_t(p.bufSplitNum) | uint32_t(p.dramPreserveInterval) << 8);
        context.finishStep(p.dramMib << 20);
        return;
    default:
        context.setMailbox(1, uint32_t(p.phyBlksPerDie) | uint32_t(p.eraseDelay) << 16);
        context.setMailbox(2, uint32_t(p.replaceMode) | uint32_t(p.mpFactor) << 8 | uint32_t(p.groupPreserveNum) << 16);
        context.finishStep(0);
        return;
    }
}

// The host's geometry wins over the flash's own; steps touch only blocks the flash has.
void SimLlfFirmware::stepSetGeometry(SimFirmwareContext& context, uint32_t stepWord) {
    const uint32_t p1 = context.mailbox(1);
    geometry_.beNum = uint8_t(stepWord >> 8);
    geometry_.chip = uint8_t(stepWord >> 16);
    geometry_.word = uint8_t(stepWord >> 24);
    geometry_.dieLimit = uint8_t(p1);
    geometry_.phyBlksPerChip = p1 >> 16;
    context.finishStep(0);
}

void SimLlfFirmware::stepSetAttributes(SimFirmwareContext& context, uint32_t /*stepWord*/) {
    geometry_.phyBlksPerDie = context.mailbox(2) >> 16;
    context.finishStep(plan_.dramPreserveGroupNum);
}

void SimLlfFirmware::stepResetCes(SimFirmwareContext& context, uint32_t stepWord) {
    const int be = int((stepWord >> 8) & 0xFF);
    // A failing CE is reported in the high half; the low half keeps the result non-zero for CE 0.
    if (be >= plan_.beNum) {
        context.finishStep(1);
        return;
    }
    for (const SimNandPosition& fail : plan_.resetFails) {
        if (fail.be == be && fail.x < plan_.chip) {
            context.finishStep(uint32_t(fail.x) << 16 | 1);
            return;
        }
    }
    context.finishStep(0);
}

void SimLlfFirmware::stepReadIds(SimFirmwareContext& context) {
    idTable_.fill(0);
    for (int ce = 0; ce < kSimMaxX / 2; ++ce) {
        for (int be = 0; be < kSimMaxBe; ++be) {
            for (int channel = 0; channel < 2; ++channel) {
                const int x = 2 * ce + channel;
                if (!plan_.populated(be, x) || plan_.dieLimit == 0) continue;
                uint8_t* id = &idTable_[size_t(ce * 40 + be * 10 + channel * 5)];
                std::memcpy(id, plan_.flashId.data(), plan_.flashId.size());
                for (const SimNandPosition& wrong : plan_.wrongIds) {
                    if (wrong.be == be && wrong.x == x) id[4] ^= 0x5A;
                }
            }
        }
    }
    ReverseWords(idTable_.data(), idTable_.size());  // the controller's word order
    context.memory().write(kSimIdTable, idTable_.data(), idTable_.size());
    context.finishStep(0);
}

// The block the firmware proposes when the host has no flash parameter file: the geometry and
// ID fields, big-endian at their offsets, then turned into the controller's word order.
void SimLlfFirmware::stepOwnParamBlock(SimFirmwareContext& context) {
    const SimNandPlan& p = plan_;
    image_.fill(0);
    uint8_t* b = image_.data();
    auto log2 = [](uint32_t v) {
        uint8_t n = 0;
        while (v > 1) {
            v >>= 1;
            ++n;
        }
        return n;
    };
    b[0x00C] = log2(p.part);                            // PARTI_SHIFT
    b[0x00E] = uint8_t(log2(p.dieLimit) << 2);          // DIE_FACTOR
    b[0x00F] = p.mpFactor;                              // MP_FACTOR
    b[0x011] = log2(p.gangNum);                         // PAGE_SHIFT
    PutBe16(b + 0x0B4, p.eraseDelay);                   // guwEraseDelay
    PutBe32(b + 0x0FC, p.dramMib << 20);                // gulDRAMSize
    b[0x108] = p.gangSizeShift;                         // gubGangSizeShift
    PutBe16(b + 0x112, p.groupPreserveNum);             // guwGroupPreserveNum
    b[0x118] = log2(p.beNum);                           // gubBEShift
    b[0x119] = p.chip;                                  // gubCENum
    PutBe16(b + 0x11A, uint16_t(p.phyBlksPerChip()));   // gabPhyBlksPerChip
    b[0x11C] = p.word;                                  // gfSys16Fsh08
    b[0x12A] = log2(p.bankNum);                         // gubBankShift
    PutBe16(b + 0x12C, p.gangNum);                      // guwGangNum
    PutBe16(b + 0x130, p.groupNum);                     // guwGroupNum
    PutBe16(b + 0x132, p.dramPreserveInterval);         // guwDramPreserveInterval
    b[0x139] = p.bufSplitNum;                           // gubBufSplitNum
    b[0x1E9] = p.replaceMode;                           // gubReplaceMode
    PutBe16(b + 0x1EE, p.phyBlksPerDie);                // gabPhyBlksPerDie
    std::memcpy(b + 0x1F0, p.flashId.data(), p.flashId.size());  // FlashID_1 to _5
    ReverseWords(image_.data(), image_.size());
    context.memory().write(kSimOwnParamBlock, image_.data(), image_.size());
    context.finishStep(0);
}

}  // namespace nalor::sim
