#pragma once
// One low-level format of one drive, from the controller check to the final status. The run
// works on the port's slot, a copy of the station's configuration taken when it starts (so the
// values it writes, such as the plane mode, never race with other ports), and the port's log.
#include <array>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "config/FlashGeometry.h"
#include "config/ParamBlock.h"
#include "config/ProductionConfig.h"
#include "llf/StationContext.h"
#include "llf/PortSlot.h"

namespace nalor {

class LlfRun {
public:
    LlfRun(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, std::string& runLog);

    // 1 when the drive passed (errorCode 0), 0 when it failed (errorCode non-zero).
    int run();

    // Read-outs for the caller and for tests.
    const FlashGeometry& geometry() const { return geometry_; }
    const ProductionConfig& config() const { return config_; }
    uint32_t eraseType() const { return eraseType_; }
    bool secondTime() const { return secondTime_; }

    static constexpr const char* kTracePrefix = "[Doing LLF] ==> ";
    static constexpr uint32_t kFinalStatusPass = 0x64FF0127;
    static constexpr uint32_t kFinalStatusFail = 0x32100127;

private:
    enum class StageResult { Continue, Fail, ReturnNow };

    // Stage 1: log header, controller and code checks, first- or second-time run.
    StageResult prepare();
    // Stage 2: LLF code into program RAM.
    StageResult loadLlfCode();
    // Stage 3: DRAM parameters, DDR init, DRAM and SRAM test.
    bool initAndTestDram();
    bool testDramAndSram();
    // Stage 4: flash geometry, parameter file, mode checks, CE reset and flash IDs.
    bool flashGeometryStage();
    bool readFirmwareGeometry();
    bool applyParamFileOrFirmwareBlock();
    bool checkModes();
    bool resetCes();
    bool checkFlashIds();
    void logFlashParameters(const std::string& idText);
    bool readFirmwareParamBlock();
    bool checkGeometryLimits();
    bool readResultWord(int index, uint32_t& value);
    // Stage 4 tests drive the stage's steps on their own.
    friend struct LlfFlashStageAccess;
    // Stage 5: erase all, ODBT search, defect recording, ODBT save, user-block erase, defect count.
    bool odbtStage();
    bool eraseAllGroups();
    bool eraseGroupRange(uint32_t groupCount, bool userBlocks);
    bool searchOdbt();
    bool searchOdbtPass(bool& again);
    bool findOrPlaceOdbt(uint32_t be, uint32_t x, bool& again);
    bool recordDefects();
    bool recordDefectsOfCe(uint32_t be, uint32_t x);
    bool scanDefects(uint32_t be, uint32_t x, uint32_t start, uint32_t end);
    bool checkDefectRatio(uint32_t be, uint32_t x);
    bool rebuildOdbt(uint32_t be, uint32_t x, uint32_t odbtEntry);
    void saveOdbtFiles();
    bool eraseUserBlocks();
    bool eraseCeRange(uint32_t be, uint32_t x, uint32_t start, uint32_t end, uint8_t step);
    bool countDefects();
    bool readCeTable(uint32_t table, uint32_t be, uint32_t x, uint32_t& value);
    bool abortRequested() const;
    void eraseProgress(uint32_t done, uint32_t total);
    // Stage 5 tests drive the stage on a geometry of their own.
    friend struct LlfOdbtStageAccess;
    // Stage 6: system area and capacity.
    bool systemAreaStage();
    bool placeSBlock();
    bool placeSystemGroups();
    bool commitSystemGroups();
    bool buildGroupMap();
    bool systemAreaContent();
    bool loadRuntimeCode();
    bool writeSystemAreaRomA();
    bool writeSystemAreaRomB();
    bool writeSelfTestPattern();
    bool readCapacity();
    uint32_t systemGroupLocation(uint32_t bank, uint32_t x) const;
    // Stage 6 tests drive the stage on a geometry of their own.
    friend struct LlfSystemAreaAccess;
    // Stage 7: verdict, final status, total time.
    void finish();

    // The parameter block to 0x800A0000 and step 0x0B; the result is not checked.
    void sendParamBlock(uint32_t level, bool withBlock);

    // Helpers shared by the stages.
    void appendLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool fail(int32_t code);                     // sets the code, clears the success flag, returns false
    bool failAt(int32_t code, uint32_t location);  // the same with errorLocation
    void progress(int percent);
    std::string joinPath(const char (&folder)[kPathSize], const char (&name)[kPathSize]) const;
    // A configured path as the run opens it: relative ones from the station folder.
    std::string stationPath(const std::string& path) const;
    // x runs over the CEs of a BE: channel = x & 1, CE = x >> 1.
    uint32_t ceStep() const { return geometry_.Word ? 1u : 2u; }
    uint32_t ceLimit() const { return 2u * geometry_.Chip; }

    LlfEnv& env_;
    Transport& transport_;
    PortSlot& slot_;
    ProductionConfig config_;
    std::string& log_;

    bool success_ = true;
    uint32_t codeOffset_ = 0x11000;
    bool secondTime_ = false;
    uint32_t runStartTick_ = 0;
    uint32_t dramSizeMb_ = 0;
    uint32_t eraseType_ = 0;
    bool skipToSystemArea_ = false;
    ParamBlock paramBlock_;
    FlashGeometry geometry_;
    std::array<uint8_t, 5> expectedFlashId_{};
    bool haveExpectedFlashId_ = false;
    uint16_t odbtTag_ = 0;
    uint32_t retryLevel_ = 3;
    // Stage 5: the folder that holds SaveODBT; empty means the current directory.
    std::string odbtBaseFolder_;
    // Stage 6: the code file's RAM code version word (stage 1), for the system-area content.
    uint32_t ramCodeVersion_ = 0;
};

}  // namespace nalor
