/*
 * Takes a drive on a selected port to the point where engineering tools can run. CheckToolPort
 * validates the dialog's choice. PrepareTool opens the device, identifies the controller, runs the
 * second-time and ROM/RAM checks and installs the RAM code through InstallRamCode.
 * ReadToolFlashGeometry then decodes the flash geometry from three mailbox steps, the parameter
 * block, the per-BE checks and, in the Whole scope, the flash IDs. Failures end either in
 * slot.errorCode (through Fail and FailAccess) or in a message box. The handle that PrepareTool
 * opens stays in the slot until the caller runs CloseToolDrive.
 */
#include "tools/ToolPreparation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/ParamBlock.h"
#include "llf/FlashParamApply.h"
#include "llf/Mailbox.h"
#include "llf/ParamLoad.h"
#include "platform/Bytes.h"
#include "transport/CodeLoader.h"
#include "transport/DeviceAccess.h"
#include "transport/FirmwareMemory.h"
#include "transport/Identification.h"
#include "transport/ResultCodes.h"
#include "tools/ToolSteps.h"

namespace nalor {
namespace {

// RamCodeFileOffset picks the code file's starting offset from these two values.
constexpr uint32_t kRomACodeOffset = 0x11000;
constexpr uint32_t kCombinedCodeOffset = 0x40000;
// The RAM code is loaded as a 0x8000-byte (32 KiB) range at program RAM address 0x38000.
constexpr uint32_t kProgramRamAddress = 0x38000;
constexpr uint32_t kProgramRamSize = 0x8000;
constexpr uint32_t kFirstTimeGcProducerEntry = 0x38004;
constexpr uint32_t kDramBase = 0x80000000;
constexpr uint8_t kStepDdrInit = 0x01;
constexpr uint8_t kStepDramCheck = 0x02;
constexpr uint8_t kStepGeometry1 = 0x04;
constexpr uint8_t kStepGeometry2 = 0x05;
constexpr uint8_t kStepGeometry3 = 0x06;
constexpr uint8_t kStepBeCheck = 0x0D;
constexpr uint8_t kStepFlashIds = 0x0E;
constexpr uint8_t kStepParamBlock = 0x20;
constexpr uint32_t kFlashIdAddress = 0x80010000;
// Bounds used by the preserve-group check in ReadToolFlashGeometry.
constexpr uint32_t kMaxPreserveGroups = 64;
constexpr uint32_t kPreserveAreaLimit = 3072;
constexpr uint32_t kUnrecognisedRom = 0xFF;

void Box(UiPort& ui, const std::string& text, const std::string& title) {
    ui.messageBox(text, title, MessageIcon::Exclamation);
}

// Sets the code and returns false, so a caller can write "return Fail(slot, code)" in a single
// statement.
bool Fail(PortSlot& slot, int32_t code) {
    slot.errorCode = code;
    return false;
}

// A failed mailbox access keeps the code it left, or gets the firmware code when it left none.
bool FailAccess(PortSlot& slot) {
    if (slot.errorCode == 0) slot.errorCode = kErrFirmware;
    return false;
}

// The reads run in order 1, 2, 3 and stop at the first failure. With third false, word 3 is never
// read and w3 keeps its earlier value.
bool ReadWords(Transport& transport, PortSlot& slot, uint32_t& w1, uint32_t& w2, uint32_t& w3, bool third = true) {
    return ReadMailbox(transport, slot, 1, w1) && ReadMailbox(transport, slot, 2, w2) &&
           (!third || ReadMailbox(transport, slot, 3, w3));
}

}  // namespace

// Returns -1 when no port is selected, when the port is at or beyond kPortCount, or when no drive
// is present on it; otherwise it returns the port. The message numbers ports from 1, so port 3
// reads "Select port 4 is not available."
int CheckToolPort(ToolEnvironment& env) {
    const int port = env.drives.selectedPort();
    if (port < 0) {
        env.lines.add("Select port fail, please scan again.\r\n");
        return -1;
    }
    if (port >= kPortCount || !env.drives.portPresent(port)) {
        char line[64];
        std::snprintf(line, sizeof line, "Select port %d is not available.\r\n", port + 1);
        env.lines.add(line);
        return -1;
    }
    return port;
}

// kRomA always gives 0x11000. Any other ROM gives 0x40000 when codeFileType is 0 and 0 otherwise.
uint32_t RamCodeFileOffset(uint32_t romVersion, uint8_t codeFileType) {
    uint32_t offset = romVersion == kRomA ? kRomACodeOffset : 0;
    if (codeFileType == 0 && romVersion != kRomA) offset += kCombinedCodeOffset;
    return offset;
}

// Order: code file into program RAM, then the DRAM parameters, then DDR init, then the DRAM check.
// A failure at any step returns false, and later steps do not run.
bool InstallRamCode(ToolEnvironment& env, PortSlot& slot, const std::string& dramTitle) {
    Transport& transport = env.drives.transport();
    const std::string path = CodeFilePath(env.config, env.station.stationFolder);
    if (LoadCodeFile(transport, slot, path, RamCodeFileOffset(slot.romVersion, env.config.codeFileType),
                     kProgramRamSize, kProgramRamAddress) != kLoadOk) {
        char text[640];
        std::snprintf(text, sizeof text, "[%02X] Load Ram Code file error\n file: %s", unsigned(kErrCodeLoad),
                      path.c_str());
        Box(env.ui, text, "ODBT Tool");
        return false;
    }

    ParamBlock dram;
    uint32_t dramSizeMb = 0;
    if (!LoadDramParams(dram, slot, env.config, env.ui, dramSizeMb, env.station.stationFolder)) return false;

    // A nonzero code replaces slot.errorCode. Zero keeps the code a failed access left, or sets
    // kErrFirmware when none was left. The box is always shown and the result is always false.
    auto dramFailure = [&](int32_t code) {
        if (code != 0) slot.errorCode = code;
        else FailAccess(slot);
        char text[48];
        std::snprintf(text, sizeof text, "Error code: 0x%02X \n", unsigned(slot.errorCode));
        Box(env.ui, text, dramTitle);
        return false;
    };

    const uint8_t* d = dram.bytes.data();
    uint32_t unused = 0;
    // Clears the step word, then reads the producer entry word. Its value is discarded; only the
    // success of the access counts.
    if (!WriteStepWord(transport, slot, 0) ||
        !ReadControllerWord(transport, slot, kGcProducerEntryAddress, unused))
        return dramFailure(0);
    // Puts step 0x01 in the low byte and the DRAM parameter bytes 1013 to 1015 above it. Bytes
    // 0x12, 0x34, 0x56 give 0x56341201.
    const uint32_t ddrInit = kStepDdrInit | uint32_t(d[1013]) << 8 | uint32_t(d[1014]) << 16 |
                             uint32_t(d[1015]) << 24;
    // Mailbox 2 takes the little-endian word at parameter byte 1020 and mailbox 1 the word at byte
    // 1016; both are written before the step word.
    if (!WriteMailbox(transport, slot, 2, GetLe32(d + 1020)) || !WriteMailbox(transport, slot, 1, GetLe32(d + 1016)) ||
        !WriteStepWord(transport, slot, ddrInit))
        return dramFailure(0);
    uint32_t result = 0;
    // The producer entry word is written only after the mailboxes and the step word are set, and
    // then the result is polled. A zero result ends with kToolErrDdrInit.
    if (!WriteControllerWord(transport, slot, kGcProducerEntryAddress, kFirstTimeGcProducerEntry) ||
        !PollResult(transport, slot, result))
        return dramFailure(0);
    if (result == 0) return dramFailure(kToolErrDdrInit);
    // The DRAM check step takes kDramBase as its parameter. A zero result ends with
    // kToolErrDramCheck.
    if (!ToolStepWait(transport, slot, kStepDramCheck, kDramBase, result)) return dramFailure(0);
    if (result == 0) return dramFailure(kToolErrDramCheck);
    return true;
}

void WriteRunningRamCodeStep(Transport& transport, PortSlot& slot) {
    WriteStepWord(transport, slot, kRunningRamCodeStep);
}

void CloseToolDrive(Transport& transport, PortSlot& slot, bool writeCloseStep) {
    // Does nothing when the slot holds no valid handle.
    if (slot.deviceHandle == kInvalidHandle) return;
    if (writeCloseStep) WriteStepWord(transport, slot, kToolCloseStep);
    CloseDevice(transport, slot.deviceHandle);
}

ToolPreparationResult PrepareTool(ToolEnvironment& env, PortSlot& slot, int port,
                                  const ToolPreparationOptions& options) {
    Transport& transport = env.drives.transport();
    ToolPreparationResult result;
    slot.deviceHandle = OpenDevice(transport, slot);
    if (slot.deviceHandle == kInvalidHandle) return result;
    // From here on the device is open, so every early return reports GaveUp and the caller must
    // close the device.
    result.state = ToolPrepared::GaveUp;

    slot.portIndex = port;
    slot.romVersion = kUnrecognisedRom;
    const bool identified = options.identification == ToolIdentification::BridgeAware
                                ? IdentifyThroughBridge(transport, slot, false)
                                : IdentifyController(transport, slot);
    if (!identified) {
        Box(env.ui, "It is not Corvane SSD ", options.title);
        return result;
    }

    int32_t failure = 0;
    const int secondTime = SecondTimeCheck(transport, slot, failure);
    // A failed second-time check returns GaveUp and shows no box here. kSecondTimeRepeatedRun
    // marks the RAM code as already running.
    if (secondTime == kSecondTimeFailed) return result;
    result.ramCodeRunning = secondTime == kSecondTimeRepeatedRun;

    if (CheckRomRamMatch(slot.romVersion, env.config, env.station.stationFolder) == 0) {
        Box(env.ui, "ROM with RAM version is Conflict ", options.title);
        return result;
    }

    // A failed installation does not stop preparation; the state still becomes Ready and
    // ramCodeInstalled stays false.
    result.ramCodeInstalled = InstallRamCode(env, slot, options.dramTitle);
    // The running step is written only when the RAM code was already running and the options allow
    // it.
    if (result.ramCodeRunning && options.writeRunningRamCodeStep) WriteRunningRamCodeStep(transport, slot);
    result.state = ToolPrepared::Ready;
    return result;
}

bool ConfigNamesFlashIni(const ProductionConfig& config) {
    // Both strings must be non-empty, judged by their first character.
    return config.iniPath[0] != '\0' && config.iniFileName[0] != '\0';
}

bool ReadToolFlashGeometry(ToolEnvironment& env, PortSlot& slot, ToolGeometry& out, GeometryReadScope scope) {
    Transport& transport = env.drives.transport();
    // Only the Whole scope clears the slot's error code first. Otherwise FailAccess would keep any
    // code left from earlier and would not set kErrFirmware.
    if (scope == GeometryReadScope::Whole) slot.errorCode = 0;

    uint32_t w1 = 0, w2 = 0, w3 = 0;
    if (!WriteStepWord(transport, slot, kStepGeometry1) || !ReadMailbox(transport, slot, 1, w1)) return FailAccess(slot);
    // The top byte of step 4's word 1 becomes DieLimit. When it is zero, the read stops with
    // kToolErrNoDies before words 2 and 3 are read.
    if (uint8_t(w1 >> 24) == 0) return Fail(slot, kToolErrNoDies);
    uint32_t w12 = 0, w13 = 0;
    if (!ReadMailbox(transport, slot, 2, w12) || !ReadMailbox(transport, slot, 3, w13)) return FailAccess(slot);

    FlashGeometry g{};
    g.BENum = uint8_t(w1);
    g.Chip = uint8_t(w1 >> 8);
    g.Word = uint8_t(w1 >> 16);
    g.DieLimit = uint8_t(w1 >> 24);
    g.PhyBlksPerChip = uint16_t(w12);
    g.DramPreserveGroupNum = uint8_t(w12 >> 16);
    g.GroupNum = uint16_t(w13);
    g.BankNum = uint8_t(w13 >> 16);
    g.CEperPkg = uint8_t(w13 >> 24);
    // Word + 1 is computed in 32 bits. BENum 2, Chip 4, Word 1 and 1000 blocks per chip give 2 × 4
    // × 2 × 1000 = 16000.
    slot.totalBlocks = uint32_t(g.BENum) * g.Chip * (uint32_t(g.Word) + 1) * g.PhyBlksPerChip;

    if (!WriteStepWord(transport, slot, kStepGeometry2) || !ReadWords(transport, slot, w1, w2, w3))
        return FailAccess(slot);
    g.GangNum = uint16_t(w1);
    g.part = uint8_t(w1 >> 16);
    g.GangSizeShift = uint8_t(w1 >> 24);
    g.BufSplitNum = uint8_t(w2);
    g.DramPreserveInterval = uint16_t(w2 >> 8);
    // Step 5's third word is returned apart from the geometry record.
    out.dramSize = w3;

    // Step 6 reads only words 1 and 2, so w3 still holds step 5's DRAM size, which is not used
    // again.
    if (!WriteStepWord(transport, slot, kStepGeometry3) || !ReadWords(transport, slot, w1, w2, w3, false))
        return FailAccess(slot);
    g.PhyBlksPerDie = uint16_t(w1);
    g.EraseDelay = uint16_t(w1 >> 16);
    g.ReplaceMode = uint8_t(w2);
    g.MPFactor = uint8_t(w2 >> 8);
    g.GroupPreserveNum = uint16_t(w2 >> 16);

    out.geometry = g;
    // With a flash ini named, the parameter image comes from the file and is word-reversed into
    // controller order. Otherwise two controller blocks are read from kParamBlockAddress after
    // step 0x20.
    if (ConfigNamesFlashIni(env.config)) {
        ParamBlock image;
        if (!ApplyFlashParamFile(transport, env.ui, slot, env.config, image, out.geometry, env.station.stationFolder))
            return FailAccess(slot);
        image.reverseWords();
        out.paramBlock = image.bytes;
    } else {
        if (!WriteStepWord(transport, slot, kStepParamBlock) ||
            !ReadControllerBlocks(transport, slot, kParamBlockAddress, out.paramBlock.data(), 2))
            return FailAccess(slot);
    }

    FlashGeometry& r = out.geometry;
    // The checks run on out.geometry as it stands after the parameter step. With 64 groups,
    // BankNum 24 gives 64 × 24 × 2 = 3072, which fails; BankNum 23 gives 2944, which passes.
    if (r.DramPreserveGroupNum < 1 || r.DramPreserveGroupNum > kMaxPreserveGroups ||
        uint32_t(r.DramPreserveGroupNum) * r.BankNum * 2 >= kPreserveAreaLimit)
        return Fail(slot, kToolErrPreserveGroup);
    // The per-chip tables hold four BEs of eight chips; a larger report cannot be walked.
    if (r.BENum < 1 || r.BENum > kMaxBe || r.Chip < 1 || 2u * r.Chip > kMaxCePositions)
        return Fail(slot, kErrGeometryLimits);
    // Integer halving, so 1001 blocks per die give 500 groups.
    r.GroupsPerPlaneDie = uint16_t(r.PhyBlksPerDie / 2);

    // Each BE is checked in turn with step 0x0D and its index in the step word. A failed access or
    // a nonzero result on any BE ends with kToolErrBeCheck.
    for (uint32_t be = 0; be < r.BENum; ++be) {
        uint32_t result = 0;
        if (!WriteStepWord(transport, slot, StepWord(kStepBeCheck, be, 0)) || !PollResult(transport, slot, result) ||
            result != 0)
            return Fail(slot, kToolErrBeCheck);
    }

    if (scope == GeometryReadScope::Whole) {
        if (!WriteStepWord(transport, slot, kStepFlashIds)) return FailAccess(slot);
        // Zero-fills the buffer before the read so no earlier drive's IDs remain. After the word
        // reversal, the first five bytes become both the reference flash ID and the geometry's
        // reserved36.
        slot.flashIdBuffer.fill(0);
        if (!ReadControllerBlocks(transport, slot, kFlashIdAddress, slot.flashIdBuffer.data(), 1))
            return FailAccess(slot);
        ReverseWords(slot.flashIdBuffer.data(), slot.flashIdBuffer.size());
        std::copy_n(slot.flashIdBuffer.begin(), 5, slot.refFlashId.begin());
        std::copy_n(slot.flashIdBuffer.begin(), 5, r.reserved36.begin());
    }
    return true;
}

}  // namespace nalor
