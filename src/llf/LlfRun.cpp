/*
 * Drives one LLF run through its stages in a fixed order and holds the helpers the stages share.
 * Stages record a failure through fail or failAt, which set the slot's errorCode and clear
 * success_. run turns success_ into 1 or 0 after finish, which runs on every path except a
 * ReturnNow from the first two stages.
 */
#include "llf/LlfRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "llf/Mailbox.h"
#include "platform/PathJoin.h"
#include "transport/FirmwareMemory.h"
#include "transport/Progress.h"

namespace nalor {

LlfRun::LlfRun(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, std::string& runLog)
    : env_(env), transport_(env.transport), slot_(slot), config_(config), log_(runLog) {}

int LlfRun::run() {
    StageResult start = prepare();
    if (start == StageResult::ReturnNow) return 0;
    if (start == StageResult::Continue) {
        StageResult code = loadLlfCode();
        if (code == StageResult::ReturnNow) return 0;
        // Short-circuit evaluation stops at the first stage that returns false; systemAreaStage's
        // own result is not read because its failures already reach success_ through fail.
        if (code == StageResult::Continue && initAndTestDram() && flashGeometryStage() &&
            (skipToSystemArea_ || odbtStage())) {
            systemAreaStage();
        }
    }
    finish();
    return success_ ? 1 : 0;
}

void LlfRun::appendLog(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The copy keeps a fresh argument list for the second pass, since the first vsnprintf consumes
    // args.
    va_copy(copy, args);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed >= 0 && size_t(needed) < sizeof small) {
        log_.append(small, size_t(needed));
    } else if (needed >= 0) {
        // Output of 512 bytes or more is formatted again into an exact buffer: needed 600 gives
        // 601 bytes, trimmed to 600 after the terminator; a negative needed appends nothing.
        std::string big(size_t(needed) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, copy);
        big.resize(size_t(needed));
        log_ += big;
    }
    va_end(copy);
}

bool LlfRun::fail(int32_t code) {
    slot_.errorCode = code;
    success_ = false;
    return false;
}

bool LlfRun::failAt(int32_t code, uint32_t location) {
    slot_.errorLocation = location;
    return fail(code);
}

void LlfRun::progress(int percent) { ShowProgress(transport_, slot_, percent); }

std::string LlfRun::joinPath(const char (&folder)[kPathSize], const char (&name)[kPathSize]) const {
    return JoinPath(std::string_view(folder, strnlen(folder, kPathSize)), std::string_view(name, strnlen(name, kPathSize)));
}

std::string LlfRun::stationPath(const std::string& path) const { return ResolvePath(env_.station.stationFolder, path); }

void LlfRun::sendParamBlock(uint32_t level, bool withBlock) {
    uint32_t flag = 0;
    if (withBlock) {
        ParamBlock controllerOrder = paramBlock_;
        // The firmware reads the 16-bit word at controller offset 0x1E8, which in host image
        // order is RunTimeAttr at 0x1EA.
        flag = (paramBlock_.get(0x1EA, 2) >> 3) & 1u;
        // A copy is reversed so paramBlock_ itself stays in host order for later calls.
        controllerOrder.reverseWords();
        SectorBuffer half;
        for (uint32_t i = 0; i < 2; ++i) {
            std::copy_n(controllerOrder.bytes.begin() + i * 512, 512, half.begin());
            WriteSlotFwBlock(transport_, slot_, 0x800A0000 + i * 512, half);
        }
    }
    // Level 3 with flag 1 gives 0x0003010B; without the block the flag stays 0.
    WriteStepWord(transport_, slot_, 0x0B | (flag << 8) | (level << 16));
}

}  // namespace nalor
