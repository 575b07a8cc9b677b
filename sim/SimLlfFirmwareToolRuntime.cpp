// The run-time tables the tools analyse, in their bank numbering: bank i of (BE, CE, die) is
// BEs x (CE x dies + die) + BE, both channels of a CE in one bank; group g of a bank is blocks
// g x planes .. g x planes + planes - 1 of its die, planes = blocks per die / groups.
//   early-bad map (step 0x38 sub-code 2): a nibble per group, 0xF, or 0 when a block of the
//     group carries a factory bad mark
//   later-bad bitmap: a bit per group, 1 when a block of the group went bad after the factory
//     (a failed erase or program, or the later-bad key)
//   erase-count table: per bank a row of little-endian 16-bit counts, the most erases of any
//     block of the group, row stride 2G rounded up to a multiple of 8 bytes
#include <algorithm>
#include <vector>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"
#include "sim/SimLlfFirmwareTool.h"

namespace nalor::sim {
namespace {

constexpr uint32_t kNotReady = 1;
constexpr size_t kGroupNumOffset = 304;

size_t Sectors(size_t bytes) { return (bytes + 511) / 512 * 512; }

}  // namespace

SimLlfFirmware::ToolBanks SimLlfFirmware::toolBanks(uint32_t groupNum) const {
    ToolBanks b;
    b.banks = uint32_t(geometry_.beNum) * geometry_.chip * geometry_.dieLimit;
    b.groups = groupNum != 0 ? groupNum : geometry_.groupNum;
    b.planes = b.groups != 0 ? std::max<uint32_t>(1, geometry_.phyBlksPerDie / b.groups) : 1;
    return b;
}

template <typename Fn>
void SimLlfFirmware::forEachGroupBlock(const ToolBanks& b, uint32_t bank, uint32_t group, Fn&& fn) const {
    const uint32_t bes = std::max<uint32_t>(geometry_.beNum, 1), dies = std::max<uint32_t>(geometry_.dieLimit, 1);
    const int be = int(bank % bes);
    const uint32_t die = (bank / bes) % dies;
    const int chipCe = int(bank / bes / dies);
    for (int channel = 0; channel < (geometry_.word ? 2 : 1); ++channel) {
        const int ce = nand_.ceIndex(be, 2 * chipCe + channel);
        for (uint32_t q = 0; q < b.planes; ++q) {
            const uint32_t inDie = group * b.planes + q;
            const uint32_t block = die * geometry_.phyBlksPerDie + inDie;
            if (inDie < geometry_.phyBlksPerDie && nand_.validBlock(ce, block)) fn(ce, block);
        }
    }
}

SimLlfFirmware::ToolTableKey SimLlfFirmware::toolTableKey(const ToolBanks& b) const {
    return {b, geometry_.beNum, geometry_.word, geometry_.dieLimit, geometry_.phyBlksPerDie, nand_.blockStateVersion()};
}

const std::vector<uint8_t>& SimLlfFirmware::earlyBadMap(const ToolBanks& b) {
    const ToolTableKey key = toolTableKey(b);
    if (earlyBadKey_ != key) {
        buildEarlyBadMap(b, earlyBad_);
        earlyBadKey_ = key;
    }
    return earlyBad_;
}

const SimLlfFirmware::RuntimeTables& SimLlfFirmware::runtimeTables(const ToolBanks& b) {
    const ToolTableKey key = toolTableKey(b);
    if (runtimeKey_ != key) {
        buildRuntimeTables(b, runtime_);
        runtimeKey_ = key;
    }
    return runtime_;
}

void SimLlfFirmware::buildEarlyBadMap(const ToolBanks& b, std::vector<uint8_t>& map) const {
    map.assign((size_t(b.banks) * b.groups + 1) / 2, 0);
    for (uint32_t i = 0; i < b.banks; ++i) {
        for (uint32_t g = 0; g < b.groups; ++g) {
            bool bad = false;
            forEachGroupBlock(b, i, g, [&](int ce, uint32_t block) { bad |= nand_.flags(ce, block) & SimNand::kFactoryBad; });
            const size_t n = size_t(i) * b.groups + g;
            if (!bad) map[n / 2] |= uint8_t(n % 2 ? 0xF0 : 0x0F);
        }
    }
}

void SimLlfFirmware::buildRuntimeTables(const ToolBanks& b, RuntimeTables& tables) const {
    std::vector<uint8_t> later(size_t(nand_.ceCount()) * nand_.blocksPerCe(), 0);
    for (int ce = 0; ce < nand_.ceCount(); ++ce) {
        for (uint32_t block = 0; block < nand_.blocksPerCe(); ++block)
            later[size_t(ce) * nand_.blocksPerCe() + block] = (nand_.flags(ce, block) & SimNand::kGrownBad) != 0;
    }
    for (const SimNandBlockRef& ref : plan_.tools.laterBad) {
        const int ce = nand_.ceIndex(ref.at.be, ref.at.x);
        if (nand_.validBlock(ce, ref.block)) later[size_t(ce) * nand_.blocksPerCe() + ref.block] = 1;
    }
    const size_t stride = (2 * size_t(b.groups) + 7) & ~size_t(7);
    tables.countBytes = stride * b.banks;
    tables.laterBytes = (size_t(b.banks) * b.groups + 7) / 8;
    tables.counts.assign(Sectors(tables.countBytes), 0);
    tables.laterBits.assign(Sectors(tables.laterBytes), 0);
    for (uint32_t i = 0; i < b.banks; ++i) {
        for (uint32_t g = 0; g < b.groups; ++g) {
            uint32_t most = 0;
            bool gone = false;
            forEachGroupBlock(b, i, g, [&](int ce, uint32_t block) {
                most = std::max(most, nand_.eraseCount(ce, block));
                gone |= later[size_t(ce) * nand_.blocksPerCe() + block] != 0;
            });
            PutLe16(&tables.counts[i * stride + 2 * g], uint16_t(std::min<uint32_t>(most, 0xFFFF)));
            const size_t n = size_t(i) * b.groups + g;
            if (gone) tables.laterBits[n / 8] |= uint8_t(1u << (n % 8));
        }
    }
    ReverseWords(tables.laterBits.data(), tables.laterBits.size());
}

void SimLlfFirmware::stepRuntimeHeader(SimFirmwareContext& context) {
    context.setMailbox(1, kSimRuntimeHeader);
    context.finishStep(0);
}

// [3] = 0 and [1] = the descriptor's address when ready; the profile may make it answer 1 (not
// ready) a number of times or always.
void SimLlfFirmware::stepRuntimeTables(SimFirmwareContext& context) {
    if (plan_.tools.runtimeBusyAlways || runtimeBusyLeft_ > 0) {
        if (runtimeBusyLeft_ > 0) --runtimeBusyLeft_;
        context.setMailbox(1, 0);
        context.finishStep(kNotReady);
        return;
    }
    uint32_t groupNum = 0, sBlock = 0;
    if (const SimSystemPage* s = sBlockCopy(sBlock)) {
        uint8_t image[1024];
        std::copy_n(s->data.begin(), sizeof image, image);
        ReverseWords(image, sizeof image);
        groupNum = GetBe16(image + kGroupNumOffset);
    }
    const RuntimeTables& tables = runtimeTables(toolBanks(groupNum));
    uint8_t descriptor[512] = {};
    PutLe32(descriptor, kSimEraseCountTable);
    PutLe32(descriptor + 4, uint32_t(tables.countBytes));
    PutLe32(descriptor + 16, kSimLaterBadMap);
    PutLe32(descriptor + 20, uint32_t(tables.laterBytes));
    SimMemory& m = context.memory();
    if (!m.write(kSimEraseCountTable, tables.counts.data(), tables.counts.size()) ||
        !m.write(kSimLaterBadMap, tables.laterBits.data(), tables.laterBits.size()) ||
        !m.write(kSimRuntimeDescriptor, descriptor, sizeof descriptor)) {
        context.setMailbox(1, 0);
        context.finishStep(kNotReady);
        return;
    }
    context.setMailbox(1, kSimRuntimeDescriptor);
    context.finishStep(0);
}

}  // namespace nalor::sim
