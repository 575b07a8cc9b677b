#pragma once
// The drive steps of the defect tools: the scan marker, the mark scan (step 0x18), the test
// scan (step 0x4B) and the defect list the firmware collects at 0x80090000.
#include <cstdint>
#include <string>

#include "tools/OdbtToolFiles.h"
#include "tools/ToolContext.h"

namespace nalor {

inline constexpr uint32_t kScanMarkerBase = 0x80080000;
inline constexpr uint32_t kDefectListAddress = 0x80090000;
inline constexpr int32_t kErrDefectScan = 63;
inline constexpr uint32_t kScanNotAccepted = 512;  // the count of a scan step that was not taken

// errorLocation of a defect scan: BE, chip and a count.
constexpr uint32_t ScanLocation(int be, int chip, uint32_t count) {
    return uint32_t(be) | uint32_t(chip) << 8 | count << 16;
}

// Sets the chip's scan marker (0xFFFF) before a scan.
bool SetScanMarker(Transport& transport, PortSlot& slot, const OdbtChip& chip);

// Mark scan of [range) in chunks of 256 blocks, with the progress display before each chunk.
// A step not taken or a result with defects (low half nonzero) sets error 63; a failed wait
// keeps the wait's code.
bool MarkScan(ToolEnvironment& env, const ToolPageState& page, PortSlot& slot, const OdbtChip& chip,
              BlockRange range);
// Test scan of [range) in chunks of 60 blocks with the sub-code; the results are not examined.
bool TestScan(Transport& transport, PortSlot& slot, const OdbtChip& chip, BlockRange range, uint32_t subCode);

// The failure box text of Create and Get Defect: the code, for 35, 36, 40 and 63 the chip (as
// BE/CE/CH with ceForm), for 63 the defect count and its ratio to the slot's blocks per chip.
std::string DefectScanFailureText(const PortSlot& slot, bool ceForm);

// The firmware's defect list, word-reversed, with the tools' own entry count in word 0.
bool ReadDefectList(Transport& transport, PortSlot& slot, OdbtTable& table);

}  // namespace nalor
