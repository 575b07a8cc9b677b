/*
 * Gives each run result code a one-line meaning, held in one constant table that is handed out
 * whole for listings and searched for single lookups. Rows run in ascending code order, so a
 * listing comes out sorted, while lookup is a plain scan that does not rely on that order.
 */
#include "transport/ResultCodes.h"

#include <algorithm>
#include <array>

namespace nalor {
namespace {

// std::array deduces its element type and its 52 rows from the initializers. Each LlfResult value
// has exactly one row, so a lookup finds at most one match, and a value added to the enum without
// a row here makes FindResultCode return nullptr for it.
constexpr std::array kTable = {
    ResultCodeInfo{kLlfOk, "no error"},
    ResultCodeInfo{kErrNotSupported, "not a supported controller"},
    ResultCodeInfo{kErrRomRamConflict, "ROM and RAM code versions conflict"},
    ResultCodeInfo{kErrFlashInterface, "flash interface does not match the controller"},
    ResultCodeInfo{kErrCodeLoad, "code file load failed"},
    ResultCodeInfo{kErrNoDie, "flash configuration reports no die"},
    ResultCodeInfo{kErrDdrInit, "DDR initialisation failed"},
    ResultCodeInfo{kErrDramTest, "DRAM test failed"},
    ResultCodeInfo{kErrPreserveGroup, "DRAM preserve group number out of range"},
    ResultCodeInfo{kErrFlashId, "flash ID read or check failed"},
    ResultCodeInfo{kErrCeReset, "CE reset failed"},
    ResultCodeInfo{kErrErase, "erase failed"},
    ResultCodeInfo{kErrSBlockCopy0, "S block copy 0 not written"},
    ResultCodeInfo{kErrSBlockCopy1, "S block copy 1 not written"},
    ResultCodeInfo{kErrParamGroupCopy0, "parameter group copy 0 not written"},
    ResultCodeInfo{kErrParamGroupCopy1, "parameter group copy 1 not written"},
    ResultCodeInfo{kErrCodeGroupCopy0, "code group copy 0 not written"},
    ResultCodeInfo{kErrCodeGroupCopy1, "code group copy 1 not written"},
    ResultCodeInfo{kErrNoSBlock, "no good block for the S block"},
    ResultCodeInfo{kErrNoOdbtBlock, "no good block for the ODBT"},
    ResultCodeInfo{kErrOdbtNotRebuilt, "ODBT not rebuilt"},
    ResultCodeInfo{kErrOdbtStatus, "ODBT read returned a nonzero status"},
    ResultCodeInfo{kErrNoSystemGroup, "no group for the system group in a bank"},
    ResultCodeInfo{kErrOdbtRead, "ODBT read failed or ODBT tags differ between CEs"},
    ResultCodeInfo{kErrPatternFile, "self-test pattern file load failed"},
    ResultCodeInfo{kErrSerialSave, "serial number save failed"},
    ResultCodeInfo{kErrFlashParamOpen, "flash parameter file open failed"},
    ResultCodeInfo{kErrFlashParamFormat, "flash parameter file syntax error"},
    ResultCodeInfo{kErrDramParamLoad, "DRAM parameter file load failed"},
    ResultCodeInfo{kErrDramParamFormat, "DRAM parameter file format error"},
    ResultCodeInfo{kErrDefectRatio, "defect ratio too high or defect scan failed"},
    ResultCodeInfo{kErrSramTest, "SRAM test failed"},
    ResultCodeInfo{kErrGroupMapMode0, "group map or replacement table failed, replace mode 0"},
    ResultCodeInfo{kErrGroupMapModeN, "group map or replacement table failed, replace mode nonzero"},
    ResultCodeInfo{kErrStep1E, "sending step 0x1E failed"},
    ResultCodeInfo{kErrFwRead, "a firmware memory read failed"},
    ResultCodeInfo{kErrStepWrite, "writing a step word failed"},
    ResultCodeInfo{kErrSystemArea, "system-area or self-test group step failed"},
    ResultCodeInfo{kErrCapacity, "capacity step failed"},
    ResultCodeInfo{kErrGcProducer, "GCProducer entry or DDR result failed"},
    ResultCodeInfo{kErrStep04, "sending step 0x04 failed"},
    ResultCodeInfo{kErrApplyFlashParam, "applying the flash parameter file failed"},
    ResultCodeInfo{kErrOdbtSearch, "ODBT search failed"},
    ResultCodeInfo{kErrSecondTimeMarker, "writing the second-time marker failed"},
    ResultCodeInfo{kErrStep12, "sending step 0x12 failed"},
    ResultCodeInfo{kErrStep13, "sending step 0x13 failed"},
    ResultCodeInfo{kErrStep1F, "sending step 0x1F failed"},
    ResultCodeInfo{kErrGeometryLimits, "flash geometry beyond the station's limits"},
    ResultCodeInfo{kErrUncodedStep, "an LLF step without a code of its own failed"},
    ResultCodeInfo{kErrRetry, "run abandoned for a retry"},
    ResultCodeInfo{kErrAborted, "run stopped on request"},
    ResultCodeInfo{kErrFirmware, "firmware did not complete a step or a firmware memory access failed"},
};

}  // namespace

// The span views the namespace-scope array, which lives for the whole program, so callers may keep
// it; no rows are copied.
std::span<const ResultCodeInfo> ResultCodeTable() { return kTable; }

const ResultCodeInfo* FindResultCode(int32_t code) {
    // A linear scan over the rows: 0x3F finds "defect ratio too high or defect scan failed", while
    // 0x60, which lies between kErrUncodedStep and kErrRetry, matches nothing.
    auto it = std::find_if(kTable.begin(), kTable.end(), [code](const auto& r) { return r.code == code; });
    // The pointer is into the static table, so it stays valid and callers own nothing; nullptr is
    // the only sign of an unknown code.
    return it == kTable.end() ? nullptr : &*it;
}

}  // namespace nalor
