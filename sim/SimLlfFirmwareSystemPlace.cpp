// System-area placement: the S block (step 0x1B), the system group of every bank (0x1C), their
// commit (0x1F), the tables the host reads for its group map, and the capacity (0x25).
//
// A bank of step 0x1C is one die of one CE pair of one BE: bank k lies on BE k mod BENum, die
// (k / BENum) mod DieLimit, CE k / BENum / DieLimit, and its group g is block g of that die on
// both channels. A bank of the group map covers two such dies (units 0 and 1: the channels of
// the first, units 2 and 3 those of the second), counted in the same order.
#include <algorithm>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"

namespace nalor::sim {
namespace {

constexpr uint32_t kPlaced = 1;
constexpr uint32_t kNotPlaced = 1;   // step 0x1B
constexpr int kGroupsPerSystemGroup = 4;
constexpr uint32_t kOdbtWindow = 64;  // the top blocks of a CE hold the ODBT
constexpr uint32_t kEraseBit = 1u << 16;
constexpr uint16_t kNoGroup = 0xFFFF;
constexpr uint32_t kFirmwareBlockMagic = 0x53594641;
constexpr uint32_t kTransferMagic = 0x58464552;
constexpr size_t kGroupMapLimit = kSimFirmwareBlock - kSimGroupMap;

}  // namespace

// Calls fn(ce, block) for every block the system area holds: the S block and the system groups
// placed in this power cycle.
template <typename Fn>
void SimLlfFirmware::forEachHeld(Fn&& fn) const {
    const int systemCe = nand_.ceIndex(0, 0);
    if (system_.placed && systemCe >= 0) {
        for (uint16_t block : system_.sBlocks) fn(systemCe, block);
    }
    const Geometry& g = geometry_;
    if (g.beNum == 0 || g.dieLimit == 0) return;
    for (size_t k = 0; k < bankGroups_.size(); ++k) {
        if (bankGroups_[k][0] == kNoGroup) continue;
        const int be = int(k % g.beNum);
        const int bankCe = int(k / g.beNum / g.dieLimit);
        for (int channel = 0; channel < 2; ++channel) {
            const int ce = nand_.ceIndex(be, 2 * bankCe + channel);
            if (ce < 0) continue;
            for (uint16_t block : bankGroups_[k]) fn(ce, uint32_t(block));
        }
    }
}

bool SimLlfFirmware::heldBySystem(int ce, uint32_t block) const {
    bool held = false;
    forEachHeld([&](int heldCe, uint32_t heldBlock) { held |= heldCe == ce && heldBlock == block; });
    return held;
}

bool SimLlfFirmware::systemCandidate(int ce, uint32_t block) const {
    return nand_.validBlock(ce, block) && !nand_.isBad(ce, block) && block + kOdbtWindow < nand_.blocksPerCe() &&
           !heldBySystem(ce, block);
}

// Two good blocks of the system CE, erased for the S block. The S block of an earlier run is
// given up first: it is written again in this run.
void SimLlfFirmware::stepPlaceSBlock(SimFirmwareContext& context) {
    if (systemFaults_.noSBlock) {
        context.finishStep(kNotPlaced);
        return;
    }
    system_.placed = false;
    system_.groupsPlaced = false;
    system_.hasParamPage = false;
    bankGroups_.clear();
    const int ce = nand_.ceIndex(0, 0);
    int found = 0;
    for (uint32_t block = 0; ce >= 0 && found < 2 && block < nand_.blocksPerCe(); ++block) {
        if (!systemCandidate(ce, block) || nand_.erase(ce, block) != SimNand::Erase::Done) continue;
        system_.sBlocks[size_t(found++)] = uint16_t(block);
    }
    system_.placed = found == 2;
    system_.prune(nand_);
    publishSystemTables(context);
    context.finishStep(system_.placed ? 0 : kNotPlaced);
}

// [1] = ODBT tag | plane mode << 16; bit 16 of the step word: erase the groups. Answers 1, or
// the counts of groups that were unusable on channel 0 (low half) and channel 1 (high half).
void SimLlfFirmware::stepPlaceSystemGroup(SimFirmwareContext& context, uint32_t stepWord) {
    const uint32_t bank = (stepWord >> 8) & 0xFF;
    const bool erase = stepWord & kEraseBit;
    for (const SimSystemFaultPlan::NoGroup& fault : systemFaults_.noGroups) {
        if (fault.bank == bank) {
            context.finishStep(uint32_t(fault.low) | uint32_t(fault.high) << 16);
            return;
        }
    }
    const Geometry& g = geometry_;
    const uint32_t banks = uint32_t(g.beNum) * g.chip * g.dieLimit;
    uint32_t unusable[2] = {0, 0};
    std::array<uint16_t, 4> chosen{};
    int found = 0;
    if (bank < banks) {
        const int be = int(bank % g.beNum);
        const uint32_t die = (bank / g.beNum) % g.dieLimit;
        const int ce = int(bank / g.beNum / g.dieLimit);
        const int channels = g.word ? 2 : 1;
        for (uint32_t group = 0; group < g.phyBlksPerDie && found < kGroupsPerSystemGroup; ++group) {
            const uint32_t block = die * g.phyBlksPerDie + group;
            bool good = true;
            for (int channel = 0; channel < channels; ++channel) {
                const int unit = nand_.ceIndex(be, 2 * ce + channel);
                bool usable = systemCandidate(unit, block);
                if (usable && erase) usable = nand_.erase(unit, block) == SimNand::Erase::Done;
                if (!usable) {
                    ++unusable[channel];
                    good = false;
                }
            }
            if (good) chosen[size_t(found++)] = uint16_t(block);
        }
    }
    if (found < kGroupsPerSystemGroup) {
        uint32_t result = std::min<uint32_t>(unusable[0], 0xFFFF) | std::min<uint32_t>(unusable[1], 0xFFFF) << 16;
        context.finishStep(result == kPlaced ? result + 1 : result);  // never reads as placed
        return;
    }
    if (bankGroups_.size() <= bank) bankGroups_.resize(bank + 1, {kNoGroup, kNoGroup, kNoGroup, kNoGroup});
    bankGroups_[bank] = chosen;
    if (bank == 0) {
        system_.groups = chosen;
        system_.groupsPlaced = true;
    }
    context.finishStep(kPlaced);
}

void SimLlfFirmware::stepCommitGroups(SimFirmwareContext& context) {
    system_.prune(nand_);
    publishSystemTables(context);
    context.finishStep(0);
}

void SimLlfFirmware::stepCapacity(SimFirmwareContext& context) {
    const uint64_t maxLba = capacitySectors_ > 0 ? capacitySectors_ - 1 : 0;
    context.finishStep(uint32_t(std::min<uint64_t>(maxLba, 0xFFFFFFFFu)));
}

// The group map from the flash's bad blocks and the blocks the system area holds, the
// firmware's block and the transfer area.
void SimLlfFirmware::publishSystemTables(SimFirmwareContext& context) {
    const Geometry& g = geometry_;
    const uint32_t dies = uint32_t(g.beNum) * g.chip * g.dieLimit;
    const size_t groups = size_t(g.bankNum) * g.groupNum;
    const size_t bytes = std::min(((groups + 1) / 2 + 1023) / 1024 * 1024, kGroupMapLimit);
    std::vector<uint8_t> map(bytes, 0);
    std::vector<uint8_t> held(size_t(nand_.ceCount()) * nand_.blocksPerCe(), 0);
    forEachHeld([&](int ce, uint32_t block) {
        if (nand_.validBlock(ce, block)) held[size_t(ce) * nand_.blocksPerCe() + block] = 1;
    });
    for (uint32_t bank = 0; dies != 0 && bank < g.bankNum; ++bank) {
        for (uint32_t unit = 0; unit < 4; ++unit) {
            const uint32_t r = (bank * 2 + (unit >> 1)) % dies;
            const int be = int(r % g.beNum);
            const uint32_t die = (r / g.beNum) % g.dieLimit;
            const int channel = int(unit & 1);
            const int ce = nand_.ceIndex(be, int(r / g.beNum / g.dieLimit) * 2 + channel);
            if (ce < 0 || (channel == 1 && !g.word)) continue;
            for (uint32_t group = 0; group < g.groupNum && group < g.phyBlksPerDie; ++group) {
                const size_t index = size_t(bank) * g.groupNum + group;
                if (index / 2 >= map.size()) break;
                const uint32_t block = die * g.phyBlksPerDie + group;
                if (!nand_.validBlock(ce, block) || nand_.isBad(ce, block) ||
                    held[size_t(ce) * nand_.blocksPerCe() + block])
                    continue;
                map[index / 2] |= uint8_t((1u << unit) << (index % 2 ? 4 : 0));
            }
        }
    }
    ReverseWords(map.data(), map.size());
    context.memory().write(kSimGroupMap, map.data(), map.size());

    uint8_t block[512] = {};
    PutLe32(block, kFirmwareBlockMagic);
    PutLe32(block + 4, uint32_t(g.bankNum) | g.groupNum << 16);
    PutLe32(block + 8, uint32_t(bankGroups_.size()));
    context.memory().write(kSimFirmwareBlock, block, sizeof block);
    PutLe32(block, kTransferMagic);
    PutLe32(block + 4, uint32_t(g.beNum) | uint32_t(g.chip) << 8 | uint32_t(g.word) << 16 | uint32_t(g.dieLimit) << 24);
    PutLe32(block + 8, g.phyBlksPerDie | g.phyBlksPerChip << 16);
    context.memory().write(kSimTransferArea, block, sizeof block);
}

}  // namespace nalor::sim
