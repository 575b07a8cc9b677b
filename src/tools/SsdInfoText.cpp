/*
 * Formats the report lines that depend only on values: elapsed time, the flash and DRAM ini names
 * from the part lookups, the flash ID line, and text fields bounded by a NUL byte. Each function
 * builds and returns a string and touches no drive or page state.
 */
#include "tools/SsdInfoText.h"

#include <cmath>
#include <cstring>

#include "config/PartNames.h"
#include "tools/ToolText.h"

namespace nalor {

std::string UsedTimeLine(uint32_t usedMs) {
    const float t = float(usedMs) / 1000.0f;
    // Exactly 60 s still uses the seconds form. Above that, 90500 ms gives t = 90.5, minutes = 1,
    // s = 30.5, so the line reads "01:30.50".
    if (t <= 60.0f) return ToolFormat("    Used Time = %.2f seconds\n", double(t));
    int minutes = int(std::floor(t / 60.0f));
    // Truncates the fraction to hundredths rather than rounding it: 30.509 s prints ".50".
    auto hundredths = [](float s) { return int(std::floor((s - std::floor(s)) * 100.0f)); };
    // Sixty whole minutes stay in the minutes form, so 3600.5 s prints "60:00.50".
    if (minutes <= 60) {
        const float s = t - 60.0f * float(minutes);
        return ToolFormat("    Used Time = %02d:%02d.%02d\n", minutes, int(std::floor(s)), hundredths(s));
    }
    // For 3725500 ms: t = 3725.5, minutes = 62, hours = 1, minutes becomes 2 and s = 5.5, which
    // prints "01:02:05.50".
    const int hours = minutes / 60;
    minutes -= 60 * hours;
    const float s = t - 3600.0f * float(hours) - 60.0f * float(minutes);
    return ToolFormat("    Used Time = %02d:%02d:%02d.%02d\n", hours, minutes, int(std::floor(s)), hundredths(s));
}

std::string FlashIniText(uint16_t unique) {
    const PartName name = FlashPartName(unique);
    switch (name.lookup) {
    case PartLookup::NotUsed: return "None (use Ram code directly)\n";
    // A found part's file name is returned as it stands.
    case PartLookup::Found: return name.fileName;
    case PartLookup::Unrecognised: break;
    }
    // Reached for Unrecognised and for any lookup value outside the enum.
    return ToolFormat(" (Unrecognized Flash Ini Unique Number = 0x%04X)\n", unsigned(unique));
}

std::string DramIniText(uint16_t unique) {
    const PartName name = DramPartName(unique);
    switch (name.lookup) {
    case PartLookup::NotUsed: return "None (default Dram_ESMT_M13S2561616A_32MB)\n";
    case PartLookup::Found: return name.fileName;
    case PartLookup::Unrecognised: break;
    }
    // Reached for Unrecognised and for any lookup value outside the enum.
    return ToolFormat(" (Unrecognized Dram Ini Unique Number = 0x%04X\n)", unsigned(unique));
}

std::string FlashIdLine(const std::array<uint8_t, 5>& id, uint8_t cePerPackage, uint16_t runTimeAttr) {
    std::string line = "Flash ID = ";
    for (uint8_t byte : id) line += ToolFormat("%02X ", unsigned(byte));
    if (cePerPackage == 1) line += "[SDP";
    else if (cePerPackage == 2) line += "[DDP";
    else if (cePerPackage == 4) line += "[QDP";
    line += ToolFormat(", %dCE per Package]", int(cePerPackage));
    // The attribute bits are tested in order, so bit 2 (Toggle) wins over bit 1 (ONFI), and bit 14
    // counts only when neither is set.
    if (runTimeAttr & (1u << 2)) line += ", Toggle Flash\n";
    else if (runTimeAttr & (1u << 1)) line += ", ONFI Flash\n";
    else if (runTimeAttr & (1u << 14)) line += ", SDR TOGGLE Flash\n";
    else line += ", SDR Flash\n";
    return line;
}

std::string FieldText(const uint8_t* field, size_t size) {
    // With no NUL in the field, the whole size is taken, so a full field with no terminator is
    // still read within its bounds.
    const void* end = std::memchr(field, 0, size);
    return std::string(reinterpret_cast<const char*>(field),
                       end != nullptr ? size_t(static_cast<const uint8_t*>(end) - field) : size);
}

}  // namespace nalor
