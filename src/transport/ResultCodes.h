#pragma once
// The result codes a drive's run ends with. One table for the whole program: the transport's
// helpers, the run, the worker, the window, the reports and the tools.
#include <cstdint>
#include <span>

namespace nalor {

enum LlfResult : int32_t {
    kLlfOk = 0x00,
    kErrNotSupported = 0x01,
    kErrRomRamConflict = 0x02,
    kErrFlashInterface = 0x03,
    kErrCodeLoad = 0x0C,
    kErrNoDie = 0x0D,
    kErrDdrInit = 0x0E,
    kErrDramTest = 0x0F,
    kErrPreserveGroup = 0x10,
    kErrFlashId = 0x11,
    kErrCeReset = 0x12,
    kErrErase = 0x13,
    kErrSBlockCopy0 = 0x14,
    kErrSBlockCopy1 = 0x15,
    kErrParamGroupCopy0 = 0x16,
    kErrParamGroupCopy1 = 0x17,
    kErrCodeGroupCopy0 = 0x1C,
    kErrCodeGroupCopy1 = 0x1D,
    kErrNoSBlock = 0x22,
    kErrNoOdbtBlock = 0x23,
    kErrOdbtNotRebuilt = 0x24,
    kErrOdbtStatus = 0x28,
    kErrNoSystemGroup = 0x29,
    kErrOdbtRead = 0x30,
    kErrPatternFile = 0x31,
    kErrSerialSave = 0x32,
    kErrFlashParamOpen = 0x35,
    kErrFlashParamFormat = 0x36,
    kErrDramParamLoad = 0x37,
    kErrDramParamFormat = 0x38,
    kErrDefectRatio = 0x3F,
    kErrSramTest = 0x40,
    kErrGroupMapMode0 = 0x42,
    kErrGroupMapModeN = 0x43,
    kErrStep1E = 0x45,
    kErrFwRead = 0x46,
    kErrStepWrite = 0x47,
    kErrSystemArea = 0x48,
    kErrCapacity = 0x49,
    kErrGcProducer = 0x4B,
    kErrStep04 = 0x4C,
    kErrApplyFlashParam = 0x4E,
    kErrOdbtSearch = 0x50,
    kErrSecondTimeMarker = 0x51,
    kErrStep12 = 0x54,
    kErrStep13 = 0x55,
    kErrStep1F = 0x56,
    // Ours: failures that have no code of their own, and flash the station cannot describe.
    kErrGeometryLimits = 0x5E,
    kErrUncodedStep = 0x5F,
    // The worker's: the run is abandoned and the drive treated as newly attached.
    kErrRetry = 0x88,
    kErrAborted = 0xFE,
    kErrFirmware = 0xFF,
};

struct ResultCodeInfo {
    int32_t code;
    const char* meaning;
};

std::span<const ResultCodeInfo> ResultCodeTable();
// The row of a code, or nullptr for a code the table does not know (a firmware's own result).
const ResultCodeInfo* FindResultCode(int32_t code);

}  // namespace nalor
