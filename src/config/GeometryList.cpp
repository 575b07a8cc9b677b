/*
 * Collects the geometry values a flash parameter file sets, one slot and one set flag per code
 * 1..22, and later writes them into a FlashGeometry record. ApplyGeometryCode turns a raw value
 * into its field, some as a plain narrowing and some as a power of two. GeometryFieldName and
 * GeometryFieldValue report each field back by the same code, so a caller can show what a file
 * changed.
 */
#include "config/GeometryList.h"

namespace nalor {

void GeometryList::clear() {
    values_.fill(0);
    set_.fill(false);
}

void GeometryList::record(uint8_t code, uint32_t value) {
    // Both arrays are sized count + 1 so a code indexes them directly and slot 0 stays unused; a
    // repeated code overwrites the earlier value, so the last line wins.
    if (code < 1 || code > kGeometryCodeCount) return;
    values_[code] = value;
    set_[code] = true;
}

bool GeometryList::empty() const {
    for (bool s : set_)
        if (s) return false;
    return true;
}

void GeometryList::applyTo(FlashGeometry& geometry) const {
    // Each code fills its own field, so applying in code order rather than file order gives the
    // same record.
    for (uint8_t code = 1; code <= kGeometryCodeCount; ++code)
        if (set_[code]) ApplyGeometryCode(geometry, code, values_[code]);
}

namespace {

// Stores 1 << (v % 32) cut to 8 bits: v = 3 gives 8, but v = 8 gives 256, which becomes 0; the %
// 32 keeps the shift defined for any v.
uint8_t Shifted8(uint32_t v) { return uint8_t(1u << (v % 32)); }

}  // namespace

void ApplyGeometryCode(FlashGeometry& g, uint8_t code, uint32_t v) {
    switch (code) {
        case kGeoIOBus16: g.IOBus16 = uint8_t(v); break;
        case kGeoCEperPkg: g.CEperPkg = uint8_t(v); break;
        case kGeoPart: g.part = Shifted8(v); break;
        // Bits 2..4 of v pick the exponent: v = 0x0C gives (0x0C >> 2) & 7 = 3, so DieLimit = 8;
        // bits 0, 1 and above 4 are ignored.
        case kGeoDieLimit: g.DieLimit = uint8_t(1u << ((v >> 2) & 7)); break;
        case kGeoEraseDelay: g.EraseDelay = uint16_t(v); break;
        case kGeoDRAMSize: g.DRAMSize = v; break;
        case kGeoGangSizeShift: g.GangSizeShift = uint8_t(v); break;
        case kGeoBENum: g.BENum = Shifted8(v); break;
        case kGeoChip: g.Chip = uint8_t(v); break;
        case kGeoPhyBlksPerChip: g.PhyBlksPerChip = uint16_t(v); break;
        case kGeoWord: g.Word = uint8_t(v); break;
        case kGeoBankNum: g.BankNum = Shifted8(v); break;
        case kGeoGangNum: g.GangNum = uint16_t(v); break;
        case kGeoGroupNum: g.GroupNum = uint16_t(v); break;
        case kGeoDramPreserveInterval: g.DramPreserveInterval = uint16_t(v); break;
        case kGeoBufSplitNum: g.BufSplitNum = uint8_t(v); break;
        case kGeoReplaceMode: g.ReplaceMode = uint8_t(v); break;
        case kGeoRunTimeAttr: g.RunTimeAttr = uint16_t(v); break;
        case kGeoPhyBlksPerDie: g.PhyBlksPerDie = uint16_t(v); break;
        case kGeoMPFactor: g.MPFactor = uint8_t(v); break;
        case kGeoPageShift: g.PageShift = uint8_t(v); break;
        case kGeoGroupPreserveNum: g.GroupPreserveNum = uint16_t(v); break;
        default: break;
    }
}

std::string_view GeometryFieldName(uint8_t code) {
    // Entry 0 is empty so the code indexes the table directly; the order must match the
    // GeometryCode values.
    static constexpr std::string_view kNames[kGeometryCodeCount + 1] = {
        "",           "IOBus16",   "CEperPkg",       "part",          "DieLimit",
        "EraseDelay", "DRAMSize",  "GangSizeShift",  "BENum",         "Chip",
        "PhyBlksPerChip", "Word",  "BankNum",        "GangNum",       "GroupNum",
        "DramPreserveInterval", "BufSplitNum", "ReplaceMode", "RunTimeAttr", "PhyBlksPerDie",
        "MPFactor",   "PageShift", "GroupPreserveNum"};
    // Code 0 yields the empty entry, and any code above 22 yields an empty view.
    return code <= kGeometryCodeCount ? kNames[code] : std::string_view{};
}

// Reads the stored field, so for part, BENum, BankNum and DieLimit it returns the power of two,
// not the file's number: BENum written as 2 reads back as 4.
uint32_t GeometryFieldValue(const FlashGeometry& g, uint8_t code) {
    switch (code) {
        case kGeoIOBus16: return g.IOBus16;
        case kGeoCEperPkg: return g.CEperPkg;
        case kGeoPart: return g.part;
        case kGeoDieLimit: return g.DieLimit;
        case kGeoEraseDelay: return g.EraseDelay;
        case kGeoDRAMSize: return g.DRAMSize;
        case kGeoGangSizeShift: return g.GangSizeShift;
        case kGeoBENum: return g.BENum;
        case kGeoChip: return g.Chip;
        case kGeoPhyBlksPerChip: return g.PhyBlksPerChip;
        case kGeoWord: return g.Word;
        case kGeoBankNum: return g.BankNum;
        case kGeoGangNum: return g.GangNum;
        case kGeoGroupNum: return g.GroupNum;
        case kGeoDramPreserveInterval: return g.DramPreserveInterval;
        case kGeoBufSplitNum: return g.BufSplitNum;
        case kGeoReplaceMode: return g.ReplaceMode;
        case kGeoRunTimeAttr: return g.RunTimeAttr;
        case kGeoPhyBlksPerDie: return g.PhyBlksPerDie;
        case kGeoMPFactor: return g.MPFactor;
        case kGeoPageShift: return g.PageShift;
        case kGeoGroupPreserveNum: return g.GroupPreserveNum;
        default: return 0;
    }
}

}  // namespace nalor
