#pragma once
// Names of the flash and DRAM parameter files a parameter block was built from, found by the
// unique numbers the files leave in the block (FLASH_INI_UNIQUE, DRAM_INI_UNIQUE).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nalor {

inline constexpr size_t kFlashPartCount = 99;
inline constexpr size_t kDramPartCount = 11;
inline constexpr size_t kFlashUniqueOffset = 0x0C8;  // FLASH_INI_UNIQUE in the image

struct PartRow {
    uint16_t unique;
    std::string_view name;
};

std::span<const PartRow> FlashPartTable();
std::span<const PartRow> DramPartTable();

enum class PartLookup {
    NotUsed,       // unique number 0: no flash file / the default DRAM
    Found,         // fileName holds the name, ending in "\n"
    Unrecognised,  // no row for the number
};

struct PartName {
    PartLookup lookup = PartLookup::NotUsed;
    std::string fileName;
};

// "Fls_<part>_x<width>..." from the row of unique & ~7 and the bus width code unique & 7.
PartName FlashPartName(uint16_t unique);
// "Dram_<part>_<size>MB" from the row of unique & ~0xF and the size 2^(unique & 0xF) MB.
PartName DramPartName(uint16_t unique);

}  // namespace nalor
