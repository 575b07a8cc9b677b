#pragma once
// The flash geometry record: the drive's flash as the LLF run and the tools see it. Filled from
// the firmware's answers, overridden by the flash parameter file, and completed by the ODBT stage.
// Its byte layout (176 bytes) is fixed because the record is also kept and compared as bytes.
#include <array>
#include <cstddef>
#include <cstdint>

namespace nalor {

inline constexpr size_t kMaxBe = 4;         // rows of the per-CE tables
inline constexpr size_t kMaxCePositions = 8;  // columns: x = channel + 2 * CE

using PerCeTable = std::array<std::array<uint16_t, kMaxCePositions>, kMaxBe>;

struct FlashGeometry {
    uint8_t IOBus16 = 0;  // nonzero with a 16-bit flash bus (flash parameter file only)
    uint8_t BENum = 0;
    uint8_t Chip = 0;     // CEs per channel of a BE
    uint8_t Word = 0;     // nonzero: both channels of a BE carry flash
    uint8_t DieLimit = 0;  // dies per CE
    uint8_t BankNum = 0;
    uint8_t CEperPkg = 0;  // 1 SDP, 2 DDP, 4 QDP
    uint8_t MPFactor = 0;  // nonzero: two-plane operation
    uint8_t PageShift = 0;
    uint8_t reserved9 = 0;
    uint16_t PhyBlksPerDie = 0;
    uint16_t PhyBlksPerChip = 0;
    uint16_t DramPreserveGroupNum = 0;
    uint16_t GroupNum = 0;  // groups per bank
    uint16_t GangNum = 0;   // pages per block
    uint16_t GroupsPerPlaneDie = 0;
    uint16_t DramPreserveInterval = 0;
    uint16_t GroupPreserveNum = 0;
    uint8_t part = 0;
    uint8_t GangSizeShift = 0;  // log2 of the gang size in bytes
    uint8_t BufSplitNum = 0;
    uint8_t reserved29 = 0;
    uint16_t RunTimeAttr = 0;
    uint32_t DRAMSize = 0;
    std::array<uint8_t, 6> reserved36{};
    PerCeTable OdbtBlock{};    // ODBT block number per BE and x
    PerCeTable DefectCount{};  // defect count per BE and x
    uint8_t ReplaceMode = 0;
    uint8_t reserved171 = 0;
    uint16_t EraseDelay = 0;  // milliseconds
    std::array<uint8_t, 2> reserved174{};
};

static_assert(sizeof(FlashGeometry) == 176);
static_assert(offsetof(FlashGeometry, PhyBlksPerDie) == 10);
static_assert(offsetof(FlashGeometry, GroupPreserveNum) == 24);
static_assert(offsetof(FlashGeometry, part) == 26);
static_assert(offsetof(FlashGeometry, RunTimeAttr) == 30);
static_assert(offsetof(FlashGeometry, DRAMSize) == 32);
static_assert(offsetof(FlashGeometry, OdbtBlock) == 42);
static_assert(offsetof(FlashGeometry, DefectCount) == 106);
static_assert(offsetof(FlashGeometry, ReplaceMode) == 170);
static_assert(offsetof(FlashGeometry, EraseDelay) == 172);

}  // namespace nalor
