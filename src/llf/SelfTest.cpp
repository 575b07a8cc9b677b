/*
 * Loads a self-test pattern file into the drive's SDRAM and has the firmware store it as the
 * self-test group. WriteSelfTestPattern resolves the file path, sizes the download from the flash
 * geometry, then uses the mailbox in a fixed order: the load, then the step word, then a poll for
 * the firmware's result. Each failure is written into the slot's errorCode, and the caller gets
 * false.
 */
#include "llf/SelfTest.h"

#include "platform/PathJoin.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "llf/Mailbox.h"
#include "transport/ResultCodes.h"
#include "transport/CodeLoader.h"

namespace nalor {

bool WantsSelfTestPattern(const ProductionConfig& config) {
    // strnlen is bounded by the field's size, so a PAT_FILE1 field with no NUL terminator is never
    // read past its array.
    return IsSelfTestMode(config) && strnlen(config.patFile1, sizeof config.patFile1) != 0;
}

uint32_t SelfTestPatternBytes(const FlashGeometry& geometry) {
    // Any shift of 32 or more gives at least 2^32 bytes for a non-zero count, so such a size can
    // never fit. Rejecting it early also keeps the shift below 64. Example: BufSplitNum 4 with
    // shift 20 gives 4194304 bytes.
    if (geometry.GangSizeShift >= 32) return 0;
    const uint64_t bytes = uint64_t(geometry.BufSplitNum) << geometry.GangSizeShift;
    return bytes <= UINT32_MAX ? uint32_t(bytes) : 0;
}

namespace {

// Returning false lets callers write "return FailWith(...)" in one step.
bool FailWith(PortSlot& slot, int32_t code) {
    slot.errorCode = code;
    return false;
}

bool LoadPattern(Transport& transport, PortSlot& slot, const std::string& path, uint32_t bytes) {
    // A zero size means the geometry yields no size, or one too big for 32 bits, so nothing is
    // sent.
    if (bytes == 0) {
        NALOR_TRACE(transport.trace, "[Doing LLF] ==> No self test pattern size for this flash geometry\n");
        return false;
    }
    // A shorter file would leave the run-time code behind its patterns in the area the
    // firmware stores.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing or unreadable file sets error and fails the same way as a short one. A longer file
    // is accepted and only its first bytes are sent.
    if (error || size < bytes) {
        NALOR_TRACE(transport.trace, "[Doing LLF] ==> Pattern file %s holds fewer than %u bytes\n", path.c_str(),
                    unsigned(bytes));
        return false;
    }
    return LoadCodeFile(transport, slot, path, 0, bytes, kPatternAddress) == kLoadOk;
}

}  // namespace

bool WriteSelfTestPattern(Transport& transport, PortSlot& slot, const ProductionConfig& config,
                          const FlashGeometry& geometry, std::string& runLog, std::string_view stationFolder) {
    runLog += "\r\n >>> Enable Self Test Pattern File<<<";
    const std::string path = ResolvePath(stationFolder, std::string_view(config.patFile1, strnlen(config.patFile1, sizeof config.patFile1)));
    // Any pattern problem, whether no size, a short file or a failed load, ends with the same
    // pattern-file code.
    if (!LoadPattern(transport, slot, path, SelfTestPatternBytes(geometry))) return FailWith(slot, kErrPatternFile);

    if (!WriteStepWord(transport, slot, kStepSelfTestGroup)) {
        NALOR_TRACE(transport.trace, "Write gulLLFtrans[0]=0x23 Failed!!\n");
        return FailWith(slot, kErrSystemArea);
    }
    uint32_t result = 0;
    // Step 0x23 is only sent here; result holds the firmware's answer once the poll succeeds.
    if (!PollResult(transport, slot, result)) {
        NALOR_TRACE(transport.trace, "Get Firmware Result Failed!! gulLLFtrans[0] = 0x23\n");
        return FailWith(slot, kErrSystemArea);
    }
    if (result != 0) {
        runLog += "\r\n ### Write Self Test P & C Group Failed<<<";
        // A non-zero firmware result becomes the slot's error code as it is, so it can overlap the
        // station's own codes.
        return FailWith(slot, int32_t(result));
    }
    return true;
}

}  // namespace nalor
