// The station's values in the parameter block image, one field group at a time.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "llf/SystemAreaContent.h"
#include "transport/Transport.h"

namespace nalor {
namespace {

// There is no bounds check; the caller must keep offset + length inside the block.
void ClearField(ParamBlock& image, size_t offset, size_t length) {
    std::fill_n(image.bytes.begin() + offset, length, uint8_t(0));
}

// Clears the field and copies at most its length of text into it.
void PutText(ParamBlock& image, size_t offset, size_t length, std::string_view text) {
    ClearField(image, offset, length);
    // A longer text is cut to the field. A shorter one is followed by the zeros from ClearField. A
    // text that fills the field gets no terminator.
    const size_t n = std::min(text.size(), length);
    std::copy_n(text.begin(), n, image.bytes.begin() + offset);
}

}  // namespace

void SetControllerBytes(ParamBlock& image, uint32_t romVersion, uint8_t asic) {
    // Any ROM version other than kRomB gets 4.
    image.bytes[sysarea::kRomKind] = romVersion == kRomB ? 6 : 4;
    image.bytes[sysarea::kAsic] = asic;
}

uint8_t SystemAreaEccValue(ParamBlock& image, uint8_t bch) {
    // Only the low three bits of byte 12 count, so a partition holds 1 to 128 pages. Example:
    // shift 3 gives 8 pages. With bit 5 of byte 47 set, that becomes 4 pages and byte 176 becomes
    // 2, and byte 71 is returned instead of bch.
    const unsigned shift = image.bytes[sysarea::kPartitionShift] & 7u;
    unsigned pages = 1u << shift;
    image.bytes[sysarea::kPartitionCount] = 4;
    if (image.bytes[sysarea::kFlashModeByte] & 0x20) {
        pages /= 2;
        // A shift of 0 gives 0xFF here, as the firmware has always been given.
        image.bytes[sysarea::kPartitionCount] = uint8_t(shift - 1);
    }
    return pages <= 4 ? image.bytes[sysarea::kSmallPartitionEcc] : bch;
}

void SetSystemAreaValues(ParamBlock& image, PortSlot& slot, uint8_t bch) {
    // This must run first, because it also rewrites byte 176.
    const uint8_t ecc = SystemAreaEccValue(image, bch);
    slot.systemWriteValues[1] = ecc;
    image.bytes[sysarea::kEccStrength] = ecc;
    image.bytes[sysarea::kFixed177] = 4;
    // The first back-door page is the second SLC table byte, so this needs the station's table
    // already exchanged into the image.
    const uint8_t firstPage = image.bytes[sysarea::kSlcTable + 1];
    image.bytes[sysarea::kFirstBackDoorPage] = firstPage;
    slot.systemWriteValues[0] = firstPage;
}

void CopySystemAreaBlocks(const ParamBlock& image, PortSlot& slot) {
    slot.sBlocks[0] = uint16_t(image.get(sysarea::kSBlock0, 2));
    slot.sBlocks[1] = uint16_t(image.get(sysarea::kSBlock1, 2));
    slot.systemGroupBlocks[0] = uint16_t(image.get(sysarea::kParamGroup0, 2));
    slot.systemGroupBlocks[1] = uint16_t(image.get(sysarea::kCodeGroup0, 2));
    slot.systemGroupBlocks[2] = uint16_t(image.get(sysarea::kParamGroup1, 2));
    slot.systemGroupBlocks[3] = uint16_t(image.get(sysarea::kCodeGroup1, 2));
}

uint32_t ComposeDateWord(const std::tm& t) {
    const int year = t.tm_year + 1900;
    // Seven bits hold years 1981 to 2107 before wrapping; 1980 and earlier give 0. tm_mon counts
    // from 0, hence the +1.
    const uint32_t sinceEpoch = year > 1980 ? uint32_t(year - 1980) & 0x7F : 0;
    return sinceEpoch << 25 | (uint32_t(t.tm_mon + 1) & 0xF) << 21 | (uint32_t(t.tm_mday) & 0x1F) << 16 |
           (uint32_t(t.tm_hour) & 0xFF) << 8 | (uint32_t(t.tm_min) & 0xFF);
}

void PutModelName(ParamBlock& image, std::string_view model) {
    // The name is cut to 40 first, so an odd length is at most 39 and the padding space still
    // falls inside bytes 404–443.
    model = model.substr(0, sysarea::kModelLength);
    PutText(image, sysarea::kModel, sysarea::kModelLength, model);
    // ATA strings are byte-swapped in 16-bit words, so an odd name is padded to a whole word.
    if (model.size() % 2 != 0) image.bytes[sysarea::kModel + model.size()] = ' ';
}

void PutSerialNumber(ParamBlock& image, std::string_view serial) {
    PutText(image, sysarea::kSerial, sysarea::kSerialLength, serial);
}

void PutFirmwareRevision(ParamBlock& image, std::string_view firmVer, uint32_t ramCodeVersion) {
    // A non-empty firmVer always wins, cut to 8 characters.
    if (!firmVer.empty()) {
        PutText(image, sysarea::kFirmwareRevision, sysarea::kFirmwareRevisionLength, firmVer);
        return;
    }
    char text[16];
    // Example: version word 0x00010203 keeps 0x0203 and gives "V515". The longest text, "V65535",
    // fits the buffer and the 8-byte field.
    std::snprintf(text, sizeof text, "V%u", unsigned(ramCodeVersion & 0xFFFF));
    PutText(image, sysarea::kFirmwareRevision, sysarea::kFirmwareRevisionLength, text);
}

bool PutSelfTestSettings(ParamBlock& image, const ProductionConfig& config, uint8_t productionInfo) {
    // These fields and the production-information byte are written for every test mode. Only the
    // threshold and patterns below depend on self-test.
    image.put(sysarea::kTestMode, 1, config.testMode);
    image.put(sysarea::kDefectLimit, 1, config.defectLimit);
    image.put(sysarea::kLoop, 2, config.loop);
    image.put(sysarea::kTotalDefect, 2, config.totalDefect);
    image.put(sysarea::kAddDefect, 2, config.addDefect);
    image.bytes[sysarea::kProductionInfo] = productionInfo;
    // With bit 0 clear, the ECC threshold and pattern bytes keep whatever the firmware's block
    // held.
    if ((config.testMode & 1) == 0) return true;

    image.put(sysarea::kEccThreshold, 1, config.eccThreshold);
    const auto& patterns = config.testPatterns;
    // The list ends at the first zero byte, or runs its full length when it has none.
    const size_t count = size_t(std::find(patterns.begin(), patterns.end(), uint8_t(0)) - patterns.begin());
    if (count == 0) {
        // An empty list still writes 1 into the first pattern byte. This counts as success.
        image.bytes[sysarea::kPatterns] = 1;
        return true;
    }
    // Entries past 300 are dropped so the SATA PHY fields stay intact. The false result lets the
    // builder log the cut.
    const size_t kept = std::min(count, sysarea::kPatternsLength);
    std::copy_n(patterns.begin(), kept, image.bytes.begin() + sysarea::kPatterns);
    return kept == count;
}

}  // namespace nalor
