#pragma once
// The system-area content: the 1024-byte parameter block the firmware proposes at 0x80400000,
// completed with the parameter files and the station's own values (versions, date, ATA model
// name, serial number and firmware revision, self-test settings, group counts) and written back.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "config/ParamBlock.h"
#include "config/ProductionConfig.h"
#include "llf/SlcTable.h"
#include "llf/StationContext.h"
#include "llf/PortSlot.h"

namespace nalor {

// Image offsets of the fields the builder sets.
namespace sysarea {
inline constexpr size_t kPartitionShift = 12;   // PARTI_SHIFT
inline constexpr size_t kFlashModeByte = 47;    // bit 5: two-plane partition
inline constexpr size_t kSmallPartitionEcc = 71;
inline constexpr size_t kPartitionCount = 176;
inline constexpr size_t kFixed177 = 177;
inline constexpr size_t kRomKind = 178;
inline constexpr size_t kAsic = 179;
inline constexpr size_t kFirstBackDoorPage = 182;
inline constexpr size_t kEccStrength = 183;
inline constexpr size_t kStationVersion = 202;
inline constexpr size_t kRamCodeVersion = 204;
inline constexpr size_t kComposeDate = 216;
inline constexpr size_t kSBlock0 = 220;
inline constexpr size_t kSBlock1 = 222;
inline constexpr size_t kParamGroup0 = 224;
inline constexpr size_t kCodeGroup0 = 228;
inline constexpr size_t kParamGroup1 = 232;
inline constexpr size_t kCodeGroup1 = 236;
inline constexpr size_t kModel = 404;
inline constexpr size_t kModelLength = 40;
inline constexpr size_t kSerial = 444;
inline constexpr size_t kSerialLength = 20;
inline constexpr size_t kFirmwareRevision = 464;
inline constexpr size_t kFirmwareRevisionLength = 8;
inline constexpr size_t kGoodGroups = 472;
inline constexpr size_t kEraseEndurance = 482;  // low half of gulEraseEndurance
inline constexpr size_t kEccThreshold = 487;
inline constexpr size_t kTestMode = 504;
inline constexpr size_t kDefectLimit = 505;
inline constexpr size_t kLoop = 506;
inline constexpr size_t kPatterns = 512;
inline constexpr size_t kPatternsLength = 300;  // the SATA PHY fields follow at 812
inline constexpr size_t kSlcTable = 928;
inline constexpr size_t kProductionInfo = 1000;
inline constexpr size_t kTotalDefect = 1004;
inline constexpr size_t kAddDefect = 1006;

inline constexpr uint32_t kSecondImageAddress = 0x80400400;  // the sorting board's block
}  // namespace sysarea

// Completes and writes the drive's parameter block. True on success; on false the slot's
// errorCode holds the reason: 50 (serial), 53-56 (parameter files), 255 (memory transfer), or
// kErrUncodedStep. Also fills the slot's S block and group numbers and system-area values, and
// the station's SLC table and erase-endurance value.
bool BuildSystemAreaContent(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, uint32_t ramCodeVersion);

// The pieces of the composition, each on the host-order image.

// Byte 178 (6 for the ROM-5 controller, else 4) and byte 179 (the ASIC setting).
void SetControllerBytes(ParamBlock& image, uint32_t romVersion, uint8_t asic);
// The ECC strength V of the system-area pages: bch, or image byte 71 when a partition holds at
// most four pages. Also sets byte 176 (the partition count).
uint8_t SystemAreaEccValue(ParamBlock& image, uint8_t bch);
// Bytes 176, 177, 182 and 183 and the slot's two system-area values, after the SLC table is in
// the image.
void SetSystemAreaValues(ParamBlock& image, PortSlot& slot, uint8_t bch);
// The S block and group numbers from the firmware's block into the slot.
void CopySystemAreaBlocks(const ParamBlock& image, PortSlot& slot);
// (year - 1980) << 25 | month << 21 | day << 16 | hour << 8 | minute.
uint32_t ComposeDateWord(const std::tm& localTime);
// Bytes 404-443: the model name NUL-padded, with a trailing space when its length is odd.
void PutModelName(ParamBlock& image, std::string_view model);
// Bytes 444-463: the serial NUL-padded (at most 20 characters).
void PutSerialNumber(ParamBlock& image, std::string_view serial);
// Bytes 464-471: firmVer, or "V" with the decimal low half of the RAM code version word.
void PutFirmwareRevision(ParamBlock& image, std::string_view firmVer, uint32_t ramCodeVersion);
// Test mode, defect limits, loop count, production-information byte and, in self-test mode, the
// ECC threshold and the pattern list (at most 300 entries fit before the SATA PHY fields).
// False when the pattern list had to be cut.
bool PutSelfTestSettings(ParamBlock& image, const ProductionConfig& config, uint8_t productionInfo);

}  // namespace nalor
