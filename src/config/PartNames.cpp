/*
 * Turns the unique numbers a parameter block carries into the names of the parameter files it was
 * built from, using one fixed table for flash parts and one for DRAM parts. Each number is split
 * in two: the high bits pick a row through a linear scan, and the low bits pick a variant. For
 * flash the low 3 bits are a bus-width code; for DRAM the low 4 bits are a power-of-two size. A
 * number of 0 gives the default PartName (NotUsed). A number with no matching row gives
 * Unrecognised with an empty name.
 */
#include "config/PartNames.h"

#include <array>

namespace nalor {

namespace {

// Every row's number ends in hex digit 0, so its low three bits are clear and the masked lookup in
// FlashPartName can match it. The array's length is fixed by kFlashPartCount.
constexpr std::array<PartRow, kFlashPartCount> kFlashParts{{
    {0x2480, "FD64G08UCT1-0B"},
    {0x2680, "FQ16B08UCT1-0D"},
    {0x2880, "FT64G08UCT1-1D"},
    {0x2980, "FT16B08UCT1-81-New"},
    {0x2A80, "FT64G08UCT1-83"},
    {0x3880, "GBDAT1DK1246"},
    {0x4880, "FDGDM2P-1D03"},
    {0x5880, "H27UBG8T2BTR"},
    {0x6080, "JS29F16B08CAME1"},
    {0x6170, "JS29F16B08CCME1-SS"},
    {0x6180, "JS29F16B08CCME2"},
    {0x6190, "JS29F16B08CCME3"},
    {0x6280, "JS29F16B08JAMDB"},
    {0x62A0, "JS29F16B08JAMDD"},
    {0x62B0, "JS29F16B08JAMDD-SS"},
    {0x6300, "JS29F16B08JCNE1-SS"},
    {0x6380, "JS29F32B08JAME1"},
    {0x6480, "JS29F32B08JCME1"},
    {0x6490, "JS29F32B08JCME2"},
    {0x64A0, "JS29F32B08JCME3"},
    {0x6500, "JS29F32G08AAMDB"},
    {0x6580, "JS29F32G08AAME1"},
    {0x65C0, "JS29F32G08ACNE1-SS"},
    {0x6610, "JS29F32G08CAND2"},
    {0x6680, "JS29F64G08AAME1"},
    {0x6690, "JS29F64G08AAME2"},
    {0x66A0, "JS29F64G08AAME3-GT"},
    {0x6700, "JS29F64G08AAMF1"},
    {0x6770, "JS29F64G08ACME1-SS"},
    {0x6780, "JS29F64G08ACME2"},
    {0x6790, "JS29F64G08ACME3"},
    {0x6820, "JS29F64G08ACMF3"},
    {0x6840, "JS29F64G08CAMD1"},
    {0x6880, "JS29F64G08CAMDB"},
    {0x68A0, "JS29F64G08CAMDD"},
    {0x68B0, "JS29F64G08CAMDD-SS"},
    {0x6980, "JS29F64G08CAME1"},
    {0x6A80, "JS29F64G08CCME1"},
    {0x6A90, "JS29F64G08CCME2"},
    {0x6B80, "JS29F64G08CCNE1-SS"},
    {0x6C80, "JS29F64G08JCND1-SS"},
    {0x8010, "MT29F16G08ABABAWP"},
    {0x8030, "MT29F16G08CBACAWP"},
    {0x8040, "MT29F16G08CBACBWP"},
    {0x8060, "MT29F32G08ABAAAWP"},
    {0x8080, "MT29F32G08CBAAAWP"},
    {0x8100, "MT29F32G08CBABAWP"},
    {0x8180, "MT29F32G08CBACAWP"},
    {0x8190, "MT29F32G08CBACBWP"},
    {0x8200, "MT29F32G08CFACBWP"},
    {0x8280, "MT29F64G08AJABAWP"},
    {0x8380, "MT29F64G08CBAAAWP"},
    {0x8480, "MT29F64G08CBAABWP"},
    {0x8580, "MT29F64G08CBABAWP"},
    {0x8590, "MT29F64G08CBABBWP"},
    {0x8680, "MT29F64G08CFAAAWP"},
    {0x8780, "MT29F64G08CFABAWP"},
    {0x8880, "MT29F64G08CFACAWP"},
    {0x8890, "MT29F64G08CFACBWP"},
    {0x8910, "MT29F128G08AUCBBH"},
    {0x8990, "MT29F128G08CBCABH"},
    {0x8A80, "MT29F128G08CECABH"},
    {0x8B80, "MT29F128G08CFAAAWP"},
    {0x8B90, "MT29F128G08CFAABWP"},
    {0x8C10, "MT29F128G08CFABBWP"},
    {0x8C80, "MT29F128G08CJABAWP"},
    {0x8D10, "MT29F128G08CMCBBH"},
    {0x8D80, "MT29F256G08CFAABWP"},
    {0x8E80, "MT29F256G08CJAAAWP"},
    {0x8E90, "MT29F256G08CJAABWP"},
    {0x8F80, "MT29F256G08CMCABH"},
    {0x8FC0, "MT29F512G08CUAABH"},
    {0xA800, "SDTNQFAMA-004G"},
    {0xA880, "SDTNQGAMA-008G"},
    {0xB080, "K9F4G08U0D-S"},
    {0xB180, "K9GBG08U0A-S"},
    {0xB280, "K9GBGD8U0A-N"},
    {0xB300, "K9GCGY8S0A"},
    {0xB340, "K9HDG08U1A-S"},
    {0xB380, "K9K8G08U0D-S"},
    {0xB480, "K9KAG08U0M-P"},
    {0xB580, "K9KBG08U1M-H"},
    {0xB680, "K9LCG08U0A-S"},
    {0xC080, "TC58NVG5D2HTA00"},
    {0xC180, "TC58NVG6D2GTA00"},
    {0xC280, "TC58NVG6DCJTA00"},
    {0xC2C0, "TC58TEG5DCJTA00"},
    {0xC300, "TC58TEG6D2HTA00"},
    {0xC340, "TC58TEG6DCJTA00"},
    {0xC380, "TC58TVG6D2GTA00"},
    {0xC480, "TH58NVG6D2FTA20"},
    {0xC580, "TH58NVG7D2FTA20"},
    {0xC680, "TH58NVG7D2GTA20"},
    {0xC780, "TH58NVG7D2HTA20"},
    {0xC800, "TH58NVG7DCJTA20"},
    {0xC880, "TH58NVG8D2GTA20"},
    {0xC900, "TH58TEG7D2HTA20"},
    {0xC940, "TH58TEG7DCJBA20"},
    {0xC980, "TH58TVG7D2GBA4C"},
}};

// Every row's number has its low nibble clear, so DramPartName's lookup with unique & ~0xF can
// match it.
constexpr std::array<PartRow, kDramPartCount> kDramParts{{
    {0x2000, "Elipida"},
    {0x3100, "ESMT_M13S2561616A"},
    {0x4000, "Etron"},
    {0x5000, "Hynix"},
    {0x6000, "Infineen"},
    {0x9000, "Micron"},
    {0xA000, "Mosel"},
    {0xB000, "Nanya"},
    {0xD000, "Powerchip"},
    {0xE000, "Samsung"},
    {0xF000, "Winbond"},
}};

// Returns the first row whose number equals unique, or nullptr when no row does. Table order does
// not matter to the result.
const PartRow* FindPart(std::span<const PartRow> table, uint16_t unique) {
    for (const PartRow& row : table)
        if (row.unique == unique) return &row;
    return nullptr;
}

}  // namespace

// Both spans view the namespace-scope constexpr arrays, so they stay valid for the whole program.
std::span<const PartRow> FlashPartTable() { return kFlashParts; }
std::span<const PartRow> DramPartTable() { return kDramParts; }

// Example: 0x2483 masks to row 0x2480, and code 3 gives width 8, so the result is "Fls_<row
// name>_x8\n". A nonzero number whose masked value has no row, such as 0x0003, gives Unrecognised.
PartName FlashPartName(uint16_t unique) {
    if (unique == 0) return {};
    const PartRow* row = FindPart(kFlashParts, uint16_t(unique & ~0x7u));
    if (row == nullptr) return {PartLookup::Unrecognised, {}};
    // Codes 0 to 5 are powers of two from 1 to 32. Codes 6 and 7 both give width 4 and differ from
    // code 2 only by the suffix chosen below.
    static constexpr unsigned kBusWidth[8] = {1, 2, 4, 8, 16, 32, 4, 4};
    unsigned k = unique & 0x7u;
    // Every found name ends in "\n", with or without a suffix.
    const char* suffix = k == 6 ? "_varerori_110Mhz\n" : k == 7 ? "_varerori\n" : "\n";
    return {PartLookup::Found,
            "Fls_" + std::string(row->name) + "_x" + std::to_string(kBusWidth[k]) + suffix};
}

// Example: 0x5003 masks to row 0x5000, and the size is 1 << 3 = 8, so the result is "Dram_<row
// name>_8MB\n". Size codes reach 15, which gives 32768MB.
PartName DramPartName(uint16_t unique) {
    if (unique == 0) return {};
    const PartRow* row = FindPart(kDramParts, uint16_t(unique & ~0xFu));
    if (row == nullptr) return {PartLookup::Unrecognised, {}};
    return {PartLookup::Found,
            "Dram_" + std::string(row->name) + "_" + std::to_string(1u << (unique & 0xFu)) + "MB\n"};
}

}  // namespace nalor
