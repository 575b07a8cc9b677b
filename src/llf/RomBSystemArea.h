#pragma once
// The ROM B system-area write: the firmware programs the S block, the parameter groups and the
// code groups page by page, one mailbox step per page. Every section is planned in full (and
// checked against the SLC table and the 8-bit fields) before its first page is programmed, so
// a geometry the layout cannot carry programs nothing.
#include <array>
#include <cstdint>
#include <vector>

#include "config/FlashGeometry.h"
#include "config/ParamBlock.h"  // kParamBlockAddress
#include "config/ProductionConfig.h"
#include "llf/SlcTable.h"
#include "llf/StationContext.h"
#include "llf/PortSlot.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr uint8_t kStepSBlockPage = 0x48;
inline constexpr uint8_t kStepGroupPage = 0x47;
inline constexpr uint32_t kAreaSBlock = 0x03FFFFFE;
inline constexpr uint32_t kAreaParamGroup = 0x03FFFFFD;
inline constexpr uint32_t kAreaCodeGroup = 0x03FFFFFA;

inline constexpr uint32_t kSortingParamBlockAddress = 0x80400400;
inline constexpr uint32_t kFirmwareTablesAddress = 0x80300000;
inline constexpr uint32_t kGroupMapAddress = 0x80100000;
inline constexpr uint32_t kReplacementTableAddress = 0x80130000;
inline constexpr uint32_t kRuntimeCodeAddress = 0x80600000;
inline constexpr uint32_t kBackDoorAddress = 0x80620000;
inline constexpr uint32_t kRuntimeCodeBytes = 0x39C00;

// The SLC table's bytes are the page numbers of the system-area blocks, in the order of use.
using SlcPages = SlcTable::Bytes;

// One page program request (steps 0x47 and 0x48).
struct PageProgram {
    uint8_t step = 0;
    uint8_t be = 0;
    uint8_t ce = 0;
    uint8_t ecc = 0;
    uint16_t block = 0;
    uint8_t page = 0;
    uint8_t sectors = 0;  // 512-byte sectors from address
    uint32_t area = 0;
    uint32_t address = 0;
    bool operator==(const PageProgram&) const = default;
};

// 0 when the page was programmed (or the sector count is 0 and nothing was sent), 1 when a
// mailbox write or the poll failed, otherwise the firmware's nonzero result.
uint32_t ProgramPage(Transport& transport, PortSlot& slot, const PageProgram& request);

// The counts the parameter and code groups derive from the geometry (32-bit, unchecked).
struct RomBLayout {
    uint32_t groups = 0;          // n = BankNum x GroupNum
    uint32_t sectorsPerPage = 0;  // sp
    uint32_t mapSectors = 0;      // S1
    uint32_t tableSectors = 0;    // S2
    uint32_t mapPages = 0;        // P1
    uint32_t tablePages = 0;      // P2
    uint32_t codePages = 0;       // P3
};
RomBLayout DeriveRomBLayout(const FlashGeometry& geometry);
// Why the groups cannot be laid out in the SLC table's pages, or nullptr when they can.
const char* RomBLayoutProblem(const RomBLayout& layout);

// Where the system area lies and what the S block pages use, as the content builder left it
// in the port slot.
struct SystemAreaPlace {
    uint8_t be = 0;
    uint8_t ce = 0;
    std::array<uint16_t, 2> sBlocks{};
    std::array<uint16_t, 2> paramGroups{};
    std::array<uint16_t, 2> codeGroups{};
    uint8_t backDoorPage = 0;  // P0
    uint8_t sBlockEcc = 0;     // V
};
SystemAreaPlace SystemAreaPlaceOf(const PortSlot& slot);
inline uint32_t SystemAreaLocation(const SystemAreaPlace& place) { return place.be | uint32_t(place.ce) << 8; }

// Page plans of one copy. False (pages unspecified) when a page number would not fit 8 bits
// or a table index would lie past the SLC table.
bool PlanSBlockCopy(const SystemAreaPlace& place, int copy, const SlcPages& table, uint8_t bch,
                    uint32_t testMode, std::vector<PageProgram>& pages);
bool PlanParamGroup(const SystemAreaPlace& place, int copy, const SlcPages& table, const RomBLayout& layout,
                    std::vector<PageProgram>& pages);
bool PlanCodeGroup(const SystemAreaPlace& place, int copy, const SlcPages& table, const RomBLayout& layout,
                   std::vector<PageProgram>& pages);

// What the two writes read besides the slot: the station-wide SLC table and BCH setting.
struct RomBWriteInputs {
    SlcPages table{};
    uint8_t bch = 22;  // 0 counts as 22
    uint32_t testMode = 0;
};

// Both S block copies with the parameter block and the back door. False: errorCode (0x14 or
// 0x15, or kErrGeometryLimits when the layout does not fit) and errorLocation are set.
bool WriteSBlockAndBackDoor(Transport& transport, PortSlot& slot, const RomBWriteInputs& inputs,
                            const FlashGeometry& geometry);
bool WriteSBlockAndBackDoor(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, const FlashGeometry& geometry);
// Parameter group 0, code group 0, parameter group 1, code group 1. False: errorCode (0x16,
// 0x17, 0x1C, 0x1D or kErrGeometryLimits) and errorLocation are set.
bool WritePCGroup(Transport& transport, PortSlot& slot, const RomBWriteInputs& inputs, const FlashGeometry& geometry);
bool WritePCGroup(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, const FlashGeometry& geometry);

}  // namespace nalor
