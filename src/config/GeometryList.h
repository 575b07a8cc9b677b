#pragma once
// Geometry values a flash parameter file sets, by geometry code, and how each code fills the
// flash geometry record. Every code keeps the value of its last line in the file, so a file
// that sets all 22 codes (or repeats keywords) loses none of them.
#include <array>
#include <cstdint>
#include <string_view>

#include "config/FlashGeometry.h"

namespace nalor {

inline constexpr uint8_t kGeometryCodeCount = 22;

enum GeometryCode : uint8_t {
    kGeoIOBus16 = 1,
    kGeoCEperPkg = 2,
    kGeoPart = 3,
    kGeoDieLimit = 4,
    kGeoEraseDelay = 5,
    kGeoDRAMSize = 6,
    kGeoGangSizeShift = 7,
    kGeoBENum = 8,
    kGeoChip = 9,
    kGeoPhyBlksPerChip = 10,
    kGeoWord = 11,
    kGeoBankNum = 12,
    kGeoGangNum = 13,
    kGeoGroupNum = 14,
    kGeoDramPreserveInterval = 15,
    kGeoBufSplitNum = 16,
    kGeoReplaceMode = 17,
    kGeoRunTimeAttr = 18,
    kGeoPhyBlksPerDie = 19,
    kGeoMPFactor = 20,
    kGeoPageShift = 21,
    kGeoGroupPreserveNum = 22,
};

class GeometryList {
public:
    void clear();
    // Codes outside 1..22 are ignored.
    void record(uint8_t code, uint32_t value);
    bool has(uint8_t code) const { return code >= 1 && code <= kGeometryCodeCount && set_[code]; }
    uint32_t value(uint8_t code) const { return has(code) ? values_[code] : 0; }
    bool empty() const;
    // Sets the record field of every recorded code.
    void applyTo(FlashGeometry& geometry) const;

private:
    std::array<uint32_t, kGeometryCodeCount + 1> values_{};
    std::array<bool, kGeometryCodeCount + 1> set_{};
};

// Sets the record field that code fills from value v (8-bit fields keep the low byte).
void ApplyGeometryCode(FlashGeometry& geometry, uint8_t code, uint32_t v);

// The record field's name ("BENum", "part", ...), empty for an unknown code.
std::string_view GeometryFieldName(uint8_t code);
// The record field's value after ApplyGeometryCode, widened.
uint32_t GeometryFieldValue(const FlashGeometry& geometry, uint8_t code);

}  // namespace nalor
