#pragma once
// How the bad block and erase count tables are laid out over BEs, CEs, channels and dies.
#include <cstdint>

#include "config/FlashGeometry.h"

namespace nalor {

struct FlashTableShape {
    int bes = 0;
    int ces = 0;
    int channels = 1;     // 2 in word mode: both channels of a CE show the same bank
    int dies = 1;
    int planeFactor = 1;  // 2 with a multi-plane factor
    uint32_t groups = 0;  // groups per bank
    uint32_t banks = 0;   // banks as the drive reports them (size of the early-bad map)
};

inline FlashTableShape TableShapeOf(const FlashGeometry& geometry, uint32_t groups) {
    FlashTableShape shape;
    shape.bes = geometry.BENum;
    shape.ces = geometry.Chip;
    shape.channels = geometry.Word != 0 ? 2 : 1;
    shape.dies = geometry.DieLimit;
    shape.planeFactor = geometry.MPFactor != 0 ? 2 : 1;
    shape.groups = groups;
    shape.banks = geometry.BankNum;
    return shape;
}

// The bank of (BE, CE, die): BEs × (CE × dies + die) + BE.
inline uint32_t BankOf(const FlashTableShape& shape, int be, int ce, int die) {
    return uint32_t(shape.bes) * uint32_t(ce * shape.dies + die) + uint32_t(be);
}

// Banks the tables list: one per BE, CE and die.
inline uint32_t ListedBanks(const FlashTableShape& shape) {
    if (shape.bes <= 0 || shape.ces <= 0 || shape.dies <= 0) return 0;
    return uint32_t(shape.bes) * uint32_t(shape.ces) * uint32_t(shape.dies);
}

}  // namespace nalor
