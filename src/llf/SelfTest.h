#pragma once
// The self-test part of an LLF run: the user's pattern file goes into the SDRAM area the
// run-time code occupied, and the firmware stores it as the self-test P&C group (step 0x23).
#include <cstdint>
#include <string>

#include "config/FlashGeometry.h"
#include "config/ProductionConfig.h"
#include "llf/PortSlot.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr uint32_t kStepSelfTestGroup = 0x23;
inline constexpr uint32_t kPatternAddress = 0x80600000;

// Bit 0 of TEST_MODE set.
inline bool IsSelfTestMode(const ProductionConfig& config) { return (config.testMode & 1u) != 0; }
// A self-test run with a PAT_FILE1 to download.
bool WantsSelfTestPattern(const ProductionConfig& config);

// BufSplitNum x 2^GangSizeShift bytes, or 0 when that is nothing or does not fit 32 bits.
uint32_t SelfTestPatternBytes(const FlashGeometry& geometry);

// Loads the pattern file's first bytes into kPatternAddress with read-back and has the firmware
// write the self-test group. Appends its log lines to runLog. False: the slot's errorCode holds
// 0x31 (pattern file), 0x48 (step 0x23 not sent or not finished) or the firmware's own result.
// A relative PAT_FILE1 is taken from stationFolder when one is given.
bool WriteSelfTestPattern(Transport& transport, PortSlot& slot, const ProductionConfig& config,
                          const FlashGeometry& geometry, std::string& runLog, std::string_view stationFolder = {});

}  // namespace nalor
