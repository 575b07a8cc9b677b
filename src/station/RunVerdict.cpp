/*
 * Sorts a run's end into pass, fail or error and words the error. JudgeRun checks, in order, the
 * operator's stop, success, a link failure, a missing file and the station-side codes; any other
 * code judges the drive as Fail. MissingRunFile and LinkFaultOf prepare the facts JudgeRun and the
 * run record use, and TransferFailureText builds the link-failure wording.
 */
#include "station/RunVerdict.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "config/ParamFile.h"
#include "platform/ErrnoName.h"
#include "platform/FixedText.h"
#include "platform/PathJoin.h"
#include "transport/ResultCodes.h"

namespace nalor {
namespace {

// Codes that tell of the station's own files or records, not of the drive.
bool StationSideCode(int32_t code) {
    // Each code listed here turns the verdict into Error rather than Fail; every other nonzero
    // code falls through to false.
    switch (code) {
        case kErrRomRamConflict:  // the LLF code file does not fit the drive's controller
        case kErrPatternFile:
        case kErrSerialSave:
        case kErrFlashParamOpen:
        case kErrFlashParamFormat:
        case kErrDramParamLoad:
        case kErrDramParamFormat:
        case kErrAborted: return true;
        default: return false;
    }
}

}  // namespace

// Only the LLF code file, flash parameter and DRAM parameter codes have a file to check; any other
// code returns "" at once.
std::string MissingRunFile(const ProductionConfig& config, std::string_view stationFolder, int32_t errorCode) {
    std::string path;
    switch (errorCode) {
        case kErrRomRamConflict:
        case kErrCodeLoad: path = JoinPath(FieldText(config.llfPath), FieldText(config.llfFileName)); break;
        case kErrFlashParamOpen: path = FlashParamPath(FlashParamSource::Flash, config, stationFolder); break;
        case kErrDramParamLoad:
            // An empty DRAM file name leaves the path empty, so no file is reported missing.
            if (config.dramIniFileName[0] != '\0')
                path = JoinPath(FieldText(config.dramIniPath), FieldText(config.dramIniFileName));
            break;
        default: break;
    }
    // A file that exists as a regular file gives "". The error_code overload keeps the check from
    // throwing, so a path that cannot be examined counts as missing.
    if (path.empty()) return {};
    const std::string resolved = ResolvePath(stationFolder, path);
    std::error_code ec;
    if (std::filesystem::is_regular_file(resolved, ec)) return {};
    return resolved;
}

std::string TransferFailureText(int osError, const std::string& osErrorText, int step) {
    std::string text = "USB transfer failed: " + osErrorText + " (" + ErrnoName(osError) + ")";
    if (step >= 0) {
        char at[24];
        // For step 0x18 this appends " at step 0x18"; the 24-byte buffer holds the longest value
        // unsigned can print here.
        std::snprintf(at, sizeof at, " at step 0x%02X", unsigned(step));
        text += at;
    }
    return text;
}

LinkFault LinkFaultOf(const LinkFaultNotes& notes, const std::string& osErrorText) {
    LinkFault fault;
    fault.osError = notes.osError;
    if (notes.osError != 0) fault.osErrorText = osErrorText;
    fault.hasSense = notes.hasSense;
    fault.senseKey = notes.senseKey;
    fault.asc = notes.asc;
    fault.ascq = notes.ascq;
    // With a system error the step is the one that failed; without one it is the last step
    // reached.
    fault.step = notes.osError != 0 ? notes.stepAtFailure : notes.step;
    return fault;
}

// The order decides overlaps: a stopped run is an Error even when its code is a drive code, and a
// run whose code is kLlfOk passes even when link notes carry an error.
RunJudgement JudgeRun(const RunFacts& facts) {
    if (facts.stopped) return {Verdict::Error, "stopped by operator"};
    if (facts.errorCode == kLlfOk) return {Verdict::Pass, {}};
    if (facts.link.osError != 0)
        return {Verdict::Error, TransferFailureText(facts.link.osError, facts.osErrorText, facts.link.stepAtFailure)};
    if (!facts.missingFile.empty()) return {Verdict::Error, "missing file: " + facts.missingFile};
    if (StationSideCode(facts.errorCode)) {
        const ResultCodeInfo* info = FindResultCode(facts.errorCode);
        // A station-side code without a table entry still gets a generic reason, so an Error
        // always carries text.
        return {Verdict::Error, info != nullptr ? info->meaning : "the station's files or records"};
    }
    return {Verdict::Fail, {}};
}

}  // namespace nalor
