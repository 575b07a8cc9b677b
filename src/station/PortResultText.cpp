/*
 * Builds the texts a port box shows when a run ends, with CRLF line breaks in the status texts.
 * FailText starts from the error code line and adds the defect count, the package line and the
 * BE/CH/CE line only when the location word holds a location. PassText gives the serial and a size
 * worked out from the max LBA.
 */
#include "station/PortResultText.h"

#include <cstdio>

#include "transport/ResultCodes.h"
#include "llf/PortSlot.h"

namespace nalor {
namespace {

// Only package types 1, 2 and 4 have names; any other value, 3 included, shows as Unknown.
const char* PackageLine(uint8_t packageType) {
    switch (packageType) {
        case 1: return "\r\nPackage: SDP";
        case 2: return "\r\nPackage: DDP";
        case 4: return "\r\nPackage: QDP";
        default: return "\r\nPackage: Unknown";
    }
}

}  // namespace

std::string FailText(bool selfTest, int32_t errorCode, uint32_t errorLocation, uint8_t packageType) {
    char line[96];
    std::snprintf(line, sizeof line, selfTest ? "Failed (SFT)! \r\nError code = 0x%02X" : "Err Code = 0x%02X",
                  unsigned(errorCode));
    std::string text = line;
    // Without a location the text ends at the code line, so no package or BE/CH/CE line is shown.
    if (!HasErrorLocation(errorLocation)) return text;
    const ErrorLocation at = DecodeErrorLocation(errorLocation);
    if (errorCode == kErrDefectRatio) {
        std::snprintf(line, sizeof line, "\r\nDefect too much = %d", int(at.defectCount));
        text += line;
    }
    text += PackageLine(packageType);
    std::snprintf(line, sizeof line, "\r\n Err at BE=%d,CH=%d,CE=%d", int(at.be), int(at.channel), int(at.ce));
    text += line;
    return text;
}

std::string PassText(bool selfTest, std::string_view serial, uint32_t maxLba) {
    if (selfTest) return "LLF for self test mode OK!!";
    // Example: maxLba 2097152 gives 2097152/2/1024 = 1024.0MB and 1.00GB.
    const double mb = double(maxLba) / 2 / 1024;
    const double gb = double(maxLba) / 2 / 1024 / 1024;
    char sizes[96];
    std::snprintf(sizes, sizeof sizes, "\r\n\r\nDisk size = %.1fMB\r\n             = %.2fGB\r\n", mb, gb);
    return "Serial No.:\r\n" + std::string(serial) + sizes;
}

std::string ResultLabel(int32_t errorCode) {
    char label[24];
    // A code of 0 gives "0x00\nPass"; any nonzero code, e.g. 0x3F, gives "0x3F\nError".
    std::snprintf(label, sizeof label, "0x%02X\n%s", unsigned(errorCode), errorCode == 0 ? "Pass" : "Error");
    return label;
}

}  // namespace nalor
