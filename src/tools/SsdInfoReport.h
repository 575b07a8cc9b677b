#pragma once
// The SSD information report: the flash configuration, the decoded S block, and every chip's
// ODBT block with its defects and the defects found since the format.
#include <array>
#include <cstdint>

#include "llf/PortSlot.h"
#include "tools/ToolContext.h"

namespace nalor {

enum class ReportMode {
    Full,   // the SSD Info button and before the ODBT tools
    Short,  // the flash configuration only (before Get Defect and R/W Test)
};

inline constexpr int32_t kToolErrOdbtSearch = 35;
inline constexpr int32_t kToolErrCapacity = 73;
inline constexpr uint32_t kOdbtRetryStatus = 40;
inline constexpr uint32_t kSBlockPageWritten = 0x03FFFFFE;
inline constexpr uint32_t kOdbtPageWritten = 0x03FFFFFB;

// Runs on the prepared working slot; fills page.geometry (with the ODBT block table) and
// page.paramBlock. False after the error end ("Error code: 0x%02X \n", title "ODBT Tool").
bool SsdInfoReport(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, ReportMode mode);

// The S block part; sBlock is as read and is word-reversed here. False when a controller
// access failed (capacity step: error code 73).
bool SBlockReport(ToolEnvironment& env, PortSlot& slot, std::array<uint8_t, 1024>& sBlock, uint16_t location);

enum class NewDefects { Listed, Unwritten, AccessFailed };
// Compares the ODBT pages 0 and P of chip (be, chip) and lists the entries new on page P.
NewDefects NewDefectsReport(ToolEnvironment& env, const ToolPageState& page, PortSlot& slot, int be, int chip,
                            uint16_t pageP);

// Page p of block k on (be, chip) into 0x800A0000; status is the word at 0x800B0000.
bool ToolPageRead(Transport& transport, PortSlot& slot, int be, int chip, uint16_t block, uint16_t pageIndex,
                  uint32_t& status);

}  // namespace nalor
