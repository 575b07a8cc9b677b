// Stages 1 to 3 of the LLF run: log header and controller checks, the LLF code into program
// RAM, DDR initialisation and the DRAM and SRAM test.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/ParamFile.h"
#include "llf/ParamLoad.h"
#include "llf/DramTestPattern.h"
#include "llf/LlfRun.h"
#include "llf/Mailbox.h"
#include "transport/ResultCodes.h"
#include "platform/Bytes.h"
#include "platform/SystemVersion.h"
#include "llf/OrderInformation.h"
#include "transport/CodeLoader.h"
#include "transport/DeviceAccess.h"
#include "transport/FirmwareMemory.h"
#include "transport/Identification.h"

namespace nalor {
namespace {

// prepare, loadLlfCode and initAndTestDram pass state through members. prepare logs the header,
// identifies the controller, and picks codeOffset_ from the ROM version and the code file type;
// loadLlfCode uses that offset to copy the code file into program RAM. prepare also sets
// secondTime_, which decides whether initAndTestDram writes the GC producer entry and waits for
// the DDR init result. runStartTick_, set in prepare, seeds the host DRAM pattern in
// testDramAndSram. Each stage records an error code through fail before it reports failure.
constexpr uint32_t kRomACodeOffset = 0x11000;
constexpr uint32_t kRomBCombinedCodeOffset = 0x40000;
constexpr uint32_t kProgramRamAddress = 0x38000;
constexpr uint32_t kProgramRamSize = 0x8000;
constexpr uint32_t kFirstTimeGcProducerEntry = 0x38004;
constexpr uint32_t kDramBase = 0x80000000;
constexpr uint32_t kDramTestStride = 0x80000;  // one sector per 512 KiB
// Above 64 MB the host test fails without writing. At 64 MB, 128 sectors are written.
constexpr uint32_t kDramTestMaxMb = 64;
constexpr uint8_t kStepDdrInit = 0x01;
constexpr uint8_t kStepDramCheck = 0x02;

// Inclusive bounds of an SRAM area that is tested sector by sector; both windows span 0x1800
// bytes.
struct SramWindow {
    uint32_t first;
    uint32_t last;
};
constexpr SramWindow kSramWindows[] = {{0xFFF62000, 0xFFF637FF}, {0xFFF66000, 0xFFF677FF}};

// A NUL-terminated field that may lack its NUL.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

LlfRun::StageResult LlfRun::prepare() {
    // Each run starts as a success with no error location. eraseType_ is worked out the same way
    // as in odbtStage.
    slot_.errorLocation = kNoErrorLocation;
    success_ = true;
    codeOffset_ = kRomACodeOffset;
    eraseType_ = (config_.testMode & 1u) ? 2u : config_.eraseType;

    std::tm now = transport_.clock.localTime();
    char stamp[64];
    // The stamp is added only when strftime fits it into 64 bytes.
    if (std::strftime(stamp, sizeof stamp, "[ %Y-%m-%d %H:%M:%S ]", &now) > 0) log_ += stamp;
    runStartTick_ = transport_.clock.tickMs();
    AppendOrderInformation(log_, env_.station.productionInfo);

    std::string serial;
    // A port index out of range logs an empty serial.
    if (slot_.portIndex >= 0 && slot_.portIndex < int32_t(std::size(config_.portSerial)))
        serial = FieldText(config_.portSerial[slot_.portIndex], kSerialSize);
    appendLog("\r\nSerial Number: %s", serial.c_str());
    const SystemVersion system = ReadSystemVersion();
    appendLog("\r\nWindows Version: %d.%d ", system.major, system.minor);
    appendLog("(Build:%d, %s)", system.build, system.name.c_str());
    appendLog("\r\nMP Version: %s", env_.station.stationVersionText.c_str());
    appendLog("\r\nUSB Port\t:%d", slot_.portIndex + 1);

    slot_.startTick = transport_.clock.tickMs();
    progress(0);
    slot_.errorCode = 0;

    appendLog("\r\nCheck RAM Version...");
    // The ROM version in the slot decides what follows.
    if (!IdentifyThroughBridge(transport_, slot_, true)) slot_.errorCode = kErrNotSupported;
    const uint32_t rom = slot_.romVersion;
    char controllerType[32];
    std::snprintf(controllerType, sizeof controllerType, "QZ7150_%x", rom);
    env_.station.report.update([&](RunReportValues::Snapshot& values) { values.controllerType = controllerType; });
    appendLog("\r\nDebug Message: 0,0,4,%X ", rom);

    // codeOffset_ keeps ROM A's offset only for ROM A, and ROM B starts at 0. With codeFileType 0,
    // ROM B gets the combined offset instead.
    if (rom != kRomA) codeOffset_ = 0;
    if (rom != kRomA && rom != kRomB) {
        fail(kErrNotSupported);
        appendLog("\r\n ### Err: it is not CVN SSD");
        return StageResult::ReturnNow;
    }
    // A return of 0 from CheckRomRamMatch means a conflict.
    if (CheckRomRamMatch(rom, config_, env_.station.stationFolder) == 0) {
        fail(kErrRomRamConflict);
        appendLog("\r\n ### Err: ROM with RAM version is Conflict");
        return StageResult::ReturnNow;
    }
    if (config_.codeFileType == 0) codeOffset_ = rom == kRomA ? kRomACodeOffset : kRomBCombinedCodeOffset;

    const uint32_t ramVersion = ReadRamCodeVersion(rom, config_, env_.station.stationFolder);
    ramCodeVersion_ = ramVersion;
    const std::string ramText = FieldText(env_.station.settings.fwVersion, sizeof env_.station.settings.fwVersion);
    // A firmware version text in the settings is logged as it stands. Otherwise the RAM version
    // word is split into fields: 0xC3150007 logs 2022/03/21, Version 7.
    if (!ramText.empty()) {
        appendLog("\r\nRAM Code:");
        log_ += ramText;
    } else {
        appendLog("\r\nRAM Code: Date: %d/%02d/%02d, Version: %d", int(ramVersion >> 28) + 2010,
                  int((ramVersion >> 24) & 0xF), int((ramVersion >> 16) & 0xFF), int(ramVersion & 0xFFFF));
    }

    int32_t secondTimeFailure = 0;
    // A failed check uses the failure code it returns, or kErrFwRead when that code is 0. Only
    // kSecondTimeRepeatedRun marks a second-time run.
    const int secondTime = SecondTimeCheck(transport_, slot_, secondTimeFailure);
    if (secondTime == kSecondTimeFailed) {
        fail(secondTimeFailure != 0 ? secondTimeFailure : kErrFwRead);
        return StageResult::Fail;
    }
    secondTime_ = secondTime == kSecondTimeRepeatedRun;
    if (secondTime_) appendLog("\r\n>>>[Second Time LLF!!!]");

    progress(1);
    appendLog("\r\nQz7150 Low Level Format Start ...\r\n");

    const std::string iniName = FieldText(config_.iniFileName, kPathSize);
    env_.station.report.update([&](RunReportValues::Snapshot& values) { values.flashParamFileName = iniName; });
    appendLog("\r\nLoad Flash INI to SDRAM...");
    appendLog("\r\n --->FlashINI Path: %s \r\n", joinPath(config_.iniPath, config_.iniFileName).c_str());

    NALOR_TRACE(transport_.trace, "\n--------------------------------------------");
    NALOR_TRACE(transport_.trace, "\n    Start Doing LLF      ");
    NALOR_TRACE(transport_.trace, "\n--------------------------------------------");
    NALOR_TRACE(transport_.trace, "%s Load LLF from File to SRAM\n\n", kTracePrefix);
    return StageResult::Continue;
}

LlfRun::StageResult LlfRun::loadLlfCode() {
    appendLog("\r\nLoad Bank3 FW Code to PRAM...");
    const std::string path = joinPath(config_.llfPath, config_.llfFileName);
    appendLog("\r\n --->CodeFile Path: %s \r\n", path.c_str());

    errno = 0;
    // errno is cleared first, so the value read after a failed load comes from the load.
    if (LoadCodeFile(transport_, slot_, stationPath(path), codeOffset_, kProgramRamSize, kProgramRamAddress) != kLoadOk) {
        const int osError = errno;
        appendLog("\r\n ### Err Code: 0x%02X, %s Load Babk3 To SRAM Failed!!\n", unsigned(kErrCodeLoad), kTracePrefix);
        NALOR_TRACE(transport_.trace, "\r\n ### Err Code: 0x%02X, %s Load Babk3 To SRAM Failed!!\n",
                    unsigned(kErrCodeLoad), kTracePrefix);
        ReportOsError(transport_, osError);
        fail(kErrCodeLoad);
        return StageResult::ReturnNow;
    }
    NALOR_TRACE(transport_.trace, "%s Load LLF from File to SRAM OK!!\n\n", kTracePrefix);
    progress(2);
    return StageResult::Continue;
}

bool LlfRun::initAndTestDram() {
    // paramBlock_ is reset before LoadDramParams fills it. The DRAM size it reports is kept both
    // in dramSizeMb_ and in config_.
    paramBlock_ = ParamBlock{};
    uint32_t dramSize = 0;
    if (!LoadDramParams(paramBlock_, slot_, config_, env_.ui, dramSize, env_.station.stationFolder))
        return fail(kErrDramParamLoad);
    dramSizeMb_ = dramSize;
    config_.dramSizeMb = dramSize;

    if (!WriteStepWord(transport_, slot_, 0)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x00 Failed!!\n");
        return fail(kErrStepWrite);
    }
    SectorBuffer entrySector{};
    if (ReadFwBlock(transport_, slot_, kGcProducerEntryAddress, entrySector) != kFwOk) return fail(kErrFwRead);

    // The DDR init inputs come from the tail of the parameter block. The little-endian words at
    // 1020 and 1016 go to mailbox words 2 and 1, and bytes 1013 to 1015 fill bits 8 to 31 above
    // kStepDdrInit: bytes 0x12, 0x34 and 0x56 give 0x56341201.
    const uint8_t* dram = paramBlock_.bytes.data();
    if (!WriteMailbox(transport_, slot_, 2, GetLe32(dram + 1020)) ||
        !WriteMailbox(transport_, slot_, 1, GetLe32(dram + 1016)))
        return fail(kErrDdrInit);
    const uint32_t ddrInit = kStepDdrInit | uint32_t(dram[1013]) << 8 | uint32_t(dram[1014]) << 16 |
                             uint32_t(dram[1015]) << 24;
    if (!WriteStepWord(transport_, slot_, ddrInit)) {
        NALOR_TRACE(transport_.trace, "Write gulLLFtrans[0]=0x01 Failed!!\n");
        return fail(kErrDdrInit);
    }

    // Only a first-time run writes the GC producer entry and polls for the DDR init result, where
    // 0 means failure. A second-time run goes straight to the memory test.
    if (!secondTime_) {
        appendLog("\r\n[Frist Time LLF!!!]");
        if (WriteFwDword(transport_, slot_, kGcProducerEntryAddress, kFirstTimeGcProducerEntry) != kFwOk) {
            appendLog("\r\nWrite addr of GCProducer() Failed!!");
            NALOR_TRACE(transport_.trace, "Write addr of GCProducer() Failed!!\n");
            return fail(kErrGcProducer);
        }
        uint32_t initialised = 0;
        if (!PollResult(transport_, slot_, initialised)) {
            NALOR_TRACE(transport_.trace, "Get Firmware Result Failed!! gulLLFtrans[0] = 0x01\n");
            return fail(kErrGcProducer);
        }
        if (initialised == 0) {
            appendLog("\r\nDDR Init Failed!!");
            return fail(kErrDdrInit);
        }
    }

    appendLog("\r\n >>>Test DRAM =%dMB and SRAM...\n\n", int(dramSizeMb_));
    if (!testDramAndSram()) {
        appendLog("\r\n### Err:Test DRAM and Sram...");
        // An error code that testDramAndSram has already set is kept; otherwise kErrUncodedStep is
        // used.
        return fail(slot_.errorCode != 0 ? slot_.errorCode : kErrUncodedStep);
    }

    // The size goes to the status box only when the slot has one.
    if (slot_.statusBox != nullptr) {
        char text[48];
        std::snprintf(text, sizeof text, "Dram Size = %dMB\r\n", int(dramSizeMb_));
        slot_.statusBox->set(text);
    }
    progress(3);
    return true;
}

bool LlfRun::testDramAndSram() {
    // First the firmware checks DRAM from kDramBase itself, and a result of 0 fails.
    if (!WriteMailbox(transport_, slot_, 1, kDramBase) || !WriteStepWord(transport_, slot_, kStepDramCheck))
        return fail(kErrUncodedStep);
    uint32_t good = 0;
    if (!PollResult(transport_, slot_, good)) return fail(kErrFirmware);
    if (good == 0) return fail(kErrDramTest);

    // Host pattern test: one sector every 512 KiB, all written before any is read back.
    if (dramSizeMb_ > kDramTestMaxMb) return fail(kErrDramTest);
    // The seed is made from the run's start tick and the port index.
    DramTestPattern pattern(DramTestPattern::SeedFor(runStartTick_, slot_.portIndex));
    // Two sectors per MB at a 512 KiB stride cover the whole size: 32 MB gives 64 sectors, the
    // last at kDramBase + 0x1F80000.
    std::vector<SectorBuffer> written(size_t(dramSizeMb_) * 2);
    // Because every sector is written before any is read back, a later write that reaches an
    // earlier sector's address shows up as a mismatch.
    for (size_t i = 0; i < written.size(); ++i) {
        pattern.fill(written[i]);
        if (WriteSlotFwBlock(transport_, slot_, kDramBase + uint32_t(i) * kDramTestStride, written[i]) != kFwOk)
            return fail(kErrDramTest);
    }
    for (size_t i = 0; i < written.size(); ++i) {
        SectorBuffer back{};
        if (ReadFwBlock(transport_, slot_, kDramBase + uint32_t(i) * kDramTestStride, back) != kFwOk ||
            back != written[i])
            return fail(kErrDramTest);
    }

    // SRAM reuses one more sector from the same pattern and writes it, then reads it back, at each
    // sector of both windows.
    SectorBuffer sram{};
    pattern.fill(sram);
    for (const SramWindow& window : kSramWindows) {
        for (uint32_t address = window.first; address < window.last; address += kSectorBytes) {
            if (WriteSlotFwBlock(transport_, slot_, address, sram) != kFwOk)
                return fail(slot_.errorCode != 0 ? slot_.errorCode : kErrFirmware);
            SectorBuffer back{};
            if (ReadFwBlock(transport_, slot_, address, back) != kFwOk) return fail(kErrUncodedStep);
            if (back != sram) return fail(kErrSramTest);
        }
    }
    return true;
}

}  // namespace nalor
