// nalor-cli params: shows what a flash (and DRAM) parameter file puts into the parameter block.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "common/CommandLine.h"
#include "config/DramKeywordTable.h"
#include "config/FlashKeywordTable.h"
#include "config/GeometryList.h"
#include "config/ParamBlock.h"
#include "config/ParamFile.h"
#include "llf/ParamLoad.h"
#include "transport/ResultCodes.h"
#include "config/PartNames.h"
#include "platform/UiPort.h"
#include "llf/PortSlot.h"

namespace nalor::cli {
namespace {

// Only fixed text is printed here, so the help has no placeholders.
void PrintHelp() {
    std::printf("Usage: nalor-cli params --flash FILE [--dram FILE] [--controller-order]\n"
                "Loads a flash parameter file (and a DRAM parameter file, or the default DRAM\n"
                "values without one) into an empty 1024-byte parameter block, then prints the\n"
                "flash geometry fields the file sets and the block as a hex dump.\n\n"
                "  --flash FILE          flash parameter file (required)\n"
                "  --dram FILE           DRAM parameter file\n"
                "  --controller-order    dump the block as the controller holds it (every\n"
                "                        4-byte group reversed) instead of the host image\n"
                "  --help                this text\n"
                "  --version             the program's version\n\n"
                "Exit status: 0 loaded, 1 the file cannot be opened or holds an unknown\n"
                "keyword (the message names the line), 2 bad arguments.\n");
}

// The first table row whose geometry code matches gives the keyword. With no match the view is
// empty and the keyword in parentheses prints empty.
std::string_view KeywordOfCode(uint8_t code) {
    for (const auto& row : FlashKeywordTable())
        if (row.geometryCode == code) return row.name;
    return {};
}

// Found gives the first line of the part's file name, or all of it when the name has no newline.
// An unrecognised number is shown in hex, so unique 0x1A2B gives "unrecognised unique number
// 0x1A2B". NotUsed gives the caller's text.
std::string PartText(const PartName& part, uint16_t unique, const char* notUsed) {
    switch (part.lookup) {
        case PartLookup::NotUsed: return notUsed;
        case PartLookup::Found: return part.fileName.substr(0, part.fileName.find('\n'));
        case PartLookup::Unrecognised: break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "unrecognised unique number 0x%04X", unique);
    return text;
}

// Each row is an offset, 16 hex bytes, and the same bytes as text, with non-printable bytes shown
// as '.'. A 1024-byte block gives 64 rows, from 0000 to 03F0. Passing isprint an unsigned char
// keeps byte values above 127 in its defined range.
void HexDump(const ParamBlock& block) {
    for (size_t row = 0; row < kParamBlockSize; row += 16) {
        std::printf("%04zX:", row);
        for (size_t i = 0; i < 16; ++i) std::printf(" %02X", block.bytes[row + i]);
        std::printf("  ");
        for (size_t i = 0; i < 16; ++i) {
            unsigned char c = block.bytes[row + i];
            std::putchar(std::isprint(c) ? c : '.');
        }
        std::putchar('\n');
    }
}

// Returns 0 once both files are loaded, 1 for a file that fails to load, and UsageError's status
// for bad arguments. The flash file is loaded first; the DRAM file, or the default DRAM values,
// then go into the same block.
int RunParams(const std::vector<std::string>& args) {
    switch (apps::FindInfoRequest(args)) {
        case apps::InfoRequest::Help: PrintHelp(); return kExitOk;
        case apps::InfoRequest::Version: return PrintVersion("params");
        case apps::InfoRequest::None: break;
    }
    std::string flashPath, dramPath;
    bool controllerOrder = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--flash" || a == "--dram") {
            std::string& target = a == "--flash" ? flashPath : dramPath;
            if (!target.empty()) return UsageError("params", a + " given twice");
            if (i + 1 >= args.size() || args[i + 1].empty()) return UsageError("params", a + " needs a file");
            target = args[++i];
        } else if (a == "--controller-order") {
            controllerOrder = true;
        } else {
            return UsageError("params", "unexpected argument '" + a + "'");
        }
    }
    if (flashPath.empty()) return UsageError("params", "--flash FILE is required");

    NonInteractiveUi ui;
    // The slot exists only to collect the loaders' error code. The index 0 ties it to no drive.
    PortSlot slot = MakeInitialSlot(0);
    ParamBlock block;
    GeometryList geometry;
    if (!LoadFlashParamFile(flashPath, slot, block, geometry, ui)) {
        // Only an open failure gets a message naming the file. Every failure then prints the
        // slot's error code in decimal and hex.
        if (slot.errorCode == kErrFlashParamOpen)
            std::fprintf(stderr, "params: cannot open flash parameter file '%s'\n", flashPath.c_str());
        std::fprintf(stderr, "params: error code %d (0x%02X)\n", slot.errorCode, unsigned(slot.errorCode));
        return kExitFail;
    }
    // The default size stands only when no DRAM file is given. A DRAM file replaces it with the
    // size the file wrote into the block.
    uint32_t dramSizeMb = kDefaultDramSizeMb;
    if (dramPath.empty()) {
        WriteDramDefaults(block);
    } else {
        if (!LoadDramParamFile(dramPath, slot, block, ui)) {
            if (slot.errorCode == kErrDramParamLoad)
                std::fprintf(stderr, "params: cannot open DRAM parameter file '%s'\n", dramPath.c_str());
            std::fprintf(stderr, "params: error code %d (0x%02X)\n", slot.errorCode, unsigned(slot.errorCode));
            return kExitFail;
        }
        // The size is read from a single byte of the block, so it can be at most 255 MB.
        dramSizeMb = block.bytes[kDramSizeOffset];
    }

    std::printf("Flash parameter file: %s\n", flashPath.c_str());
    FlashGeometry record;
    // record takes the file's geometry values before the loop, so GeometryFieldValue reads them
    // from it. Codes the file does not set are skipped by has().
    geometry.applyTo(record);
    if (geometry.empty()) std::printf("Geometry: the file sets no geometry field\n");
    else std::printf("Geometry set by the file:\n");
    for (uint8_t code = 1; code <= kGeometryCodeCount; ++code) {
        if (!geometry.has(code)) continue;
        std::string field(GeometryFieldName(code));
        std::string keyword(KeywordOfCode(code));
        std::printf("  %-22s %10u   (%s = 0x%X)\n", field.c_str(), GeometryFieldValue(record, code), keyword.c_str(),
                    geometry.value(code));
    }
    // Both unique numbers are read from the host image before any --controller-order reversal,
    // which would move their bytes.
    uint16_t flashUnique = uint16_t(block.get(kFlashUniqueOffset, 2));
    uint16_t dramUnique = uint16_t(block.get(kDramUniqueOffset, 2));
    std::printf("Flash part: %s\n", PartText(FlashPartName(flashUnique), flashUnique, "none").c_str());
    std::printf("DRAM parameter file: %s\n", dramPath.empty() ? "(none: default DRAM values)" : dramPath.c_str());
    std::printf("DRAM part: %s, %u MB\n",
                PartText(DramPartName(dramUnique), dramUnique, "default Dram_ESMT_M13S2561616A_32MB").c_str(),
                dramSizeMb);
    // Reversing every 4-byte group turns the host image into the controller's layout. It is done
    // last, so only the dump shows the reversed order.
    if (controllerOrder) block.reverseWords();
    std::printf("Parameter block (%s):\n", controllerOrder ? "controller order" : "host image, big-endian fields");
    HexDump(block);
    return kExitOk;
}

// A namespace-scope object, so params is registered during static initialisation.
RegisterCommand reg{"params", "show what flash and DRAM parameter files put into the parameter block", &RunParams};

}  // namespace
}  // namespace nalor::cli
