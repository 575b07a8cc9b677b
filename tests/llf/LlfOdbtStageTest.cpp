// Stage 5 of the LLF run (erase all, ODBT search, defect recording, ODBT save, user-block erase,
// defect count), driven on its own against a simulated drive with a scripted ODBT firmware.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LlfOdbtFirmware.h"
#include "LlfTestRig.h"
#include "MemoryFaultBackend.h"
#include "config/ConfigTestTemp.h"
#include "llf/LlfRun.h"
#include "transport/ResultCodes.h"

namespace nalor {

// Reaches LlfRun's stage 5 and its geometry, config and ODBT folder directly, so the stage can run
// alone with a geometry chosen by the test.
struct LlfOdbtStageAccess {
    static bool stage(LlfRun& run) { return run.odbtStage(); }
    static FlashGeometry& geometry(LlfRun& run) { return run.geometry_; }
    static ProductionConfig& config(LlfRun& run) { return run.config_; }
    static void setOdbtFolder(LlfRun& run, const std::string& folder) { run.odbtBaseFolder_ = folder; }
};

namespace {

using test::OdbtScript;
using Access = LlfOdbtStageAccess;

// The step word the stage writes each firmware step to; the word after it (+4) takes param1.
// TransferFailures makes writes of chosen values at these addresses fail.
constexpr uint32_t kStepWordAddress = 0xFFF60000 + 4 * 0x33;  // gulLLFtrans[0] of ROM A

using FaultBackend = test::MemoryFaultBackend;

// Searches again from one past each match, so overlapping hits count: "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class OdbtStageTest : public ::testing::Test {
protected:
    // Every test starts with two built ODBTs on one BE and eraseType 0, which the first test shows
    // leads to a user-block erase.
    OdbtStageTest() {
        rig.station.controller.selectMailbox(kRomA);
        rig.installFirmware<test::OdbtFirmware>(script);
        rig.config.eraseType = 0;
        rig.config.testMode = 0;
        rig.config.buildOdbt = 0;
        rig.config.askSerial = 0;
        // One BE, one CE on each of two channels, one die of 4152 blocks, one plane.
        geometry.BENum = 1;
        geometry.Chip = 1;
        geometry.Word = 1;
        geometry.DieLimit = 1;
        geometry.CEperPkg = 1;
        geometry.PhyBlksPerDie = 4152;
        // Must equal script->phyBlksPerChip, since the firmware answers "none found" with that
        // value minus 64 (4088 here). Tests that change the chip size set both.
        geometry.PhyBlksPerChip = 4152;
        geometry.GroupsPerPlaneDie = 4152;
        geometry.EraseDelay = 7;
        // Both ODBTs built and found, few defects.
        for (uint32_t x = 0; x < 2; ++x) {
            // 4100 is 0x1004 in the log. Entry 3 is logged as a defect count of 2, so two CEs
            // total 4.
            script->ce(0, x).odbtBlock = uint16_t(4100 + x);
            script->ce(0, x).defectEntry = 3;
        }
    }

    // Runs stage 5 alone; false when it failed.
    bool runStage(uint32_t planeMode = 1, LlfEnv* env = nullptr) {
        // Each call builds a new LlfRun, and the geometry is overwritten after construction. An
        // env passed in replaces the rig's transport, as TransferFailures does to inject faults.
        run = std::make_unique<LlfRun>(env ? *env : rig.env, rig.slot, rig.config, rig.log);
        Access::geometry(*run) = geometry;
        Access::config(*run).planeMode = planeMode;
        if (!folder.empty()) Access::setOdbtFolder(*run, folder);
        // Cleared first, so an error from an earlier loop case cannot pass for this run's result.
        rig.slot.errorCode = 0;
        rig.slot.errorLocation = kNoErrorLocation;
        return Access::stage(*run);
    }

    // Shared with the installed firmware. A test that swaps in a new script must install the
    // firmware again, otherwise the firmware keeps answering from the old one.
    std::shared_ptr<OdbtScript> script = std::make_shared<OdbtScript>();
    test::LlfTestRig rig;
    FlashGeometry geometry;
    std::string folder;
    std::unique_ptr<LlfRun> run;
};

TEST_F(OdbtStageTest, BuiltOdbtsPassAndTheUserBlocksBelowTheLowestOdbtAreErased) {
    ASSERT_TRUE(runStage());
    EXPECT_EQ(rig.slot.errorCode, 0);

    // The erase range ends one group below the lowest ODBT block, 4100. Each CE's count of 2 comes
    // from its entry of 3.
    EXPECT_NE(rig.log.find("\r\n >>> Search ODBT<<<"
                           "\r\nBE_0, CH_0, CE_0 :BLOCK: 0x1004 ===> ODBT Exist"
                           "\r\nBE_0, CH_1, CE_0 :BLOCK: 0x1005 ===> ODBT Exist"
                           "\r\n>>>Record & Program Defect Block<<<"
                           "\r\n>>>Erase User Block<<<"
                           "\r\n  + Erase Group Range (0 ~ 4099)"
                           "\r\n>>>Get Defect Block Count<<<"
                           "\r\nBE_0, CH_0, CE_0 :Defect Block Count: 2 "
                           "\r\nBE_0, CH_1, CE_0 :Defect Block Count: 2 "
                           "\r\n+ Total Defect Block: 4 "),
              std::string::npos)
        << rig.log;
    EXPECT_EQ(rig.slot.totalDefects, 4);
    EXPECT_EQ(run->geometry().OdbtBlock[0][0], 4100);
    EXPECT_EQ(run->geometry().OdbtBlock[0][1], 4101);
    EXPECT_EQ(run->geometry().DefectCount[0][1], 3);
    EXPECT_EQ(run->eraseType(), 0u);

    // Search: the block with level 3, then 0x15 and 0x17 per CE with the 64-block window.
    const auto& steps = script->steps;
    ASSERT_GE(steps.size(), 6u);
    // The level sits at bit 16 and up. Step 0x15's param1 packs the 64-block window above the chip
    // size, 4152.
    EXPECT_EQ(steps[0].step, 0x0Bu | 3u << 16);
    EXPECT_EQ(steps[1].step, 0x15u);
    EXPECT_EQ(steps[1].param1, 64u << 16 | 4152);
    EXPECT_EQ(steps[2].step, 0x17u);
    EXPECT_EQ(steps[2].param1, 4100u);
    // The firmware reads the CE position from bits 16–18 of the step word and the BE from bits
    // 8–9.
    EXPECT_EQ(steps[3].step, 0x15u | 1u << 16);
    EXPECT_EQ(steps[4].step, 0x17u | 1u << 16);
    EXPECT_EQ(steps[5].step, 0x0Bu | 3u << 16);  // after recording, the level the search ended with

    // Groups 0..4099 in chunks of 20 with step 0x49 (one plane), then CE 1's block 4100.
    const auto groups = script->stepsOf(0x49);
    // 4100 groups in chunks of 20 make 205 steps, the last starting at 4080. The 7 at bit 16
    // matches geometry.EraseDelay.
    ASSERT_EQ(groups.size(), 205u);
    EXPECT_EQ(groups.front().step, 7u << 16 | 0x49);
    EXPECT_EQ(groups.front().param1, 20u << 16 | 0);
    EXPECT_EQ(groups.back().param1, 20u << 16 | 4080);
    const auto perCe = script->stepsOf(0x11);
    // CE 0's ODBT is the lowest, so it needs no per-CE erase. CE 1 erases 1 block from 4100, the
    // gap below its ODBT at 4101.
    ASSERT_EQ(perCe.size(), 1u);
    EXPECT_EQ(perCe[0].step, 0x11u | 1u << 16);
    EXPECT_EQ(perCe[0].param1, 1u << 16 | 4100);
    EXPECT_EQ(rig.slot.progressPercent, 95);
}

// CE 1's search gets the "none" answer 4088, so step 0x16 places it at 4090 (0x0FFA). Entry 0
// marks it unbuilt, which forces a scan and a rebuild. The rebuild writes 17 + 1 to the table, and
// that is read back as 17.
TEST_F(OdbtStageTest, MissingOdbtIsPlacedScannedAndRebuilt) {
    auto& ce1 = script->ce(0, 1);
    ce1.odbtBlock = 0;
    ce1.placeBlock = 4090;
    ce1.defectEntry = 0;
    ce1.scanDefects = 17;
    // BUILD_ODBT 2 sets bit 24 on the scan steps and wraps the scan in steps 0x12 and 0x13.
    rig.config.buildOdbt = 2;
    ASSERT_TRUE(runStage()) << rig.log;

    EXPECT_NE(rig.log.find("\r\nBE_0, CH_1, CE_0 ===> ODBT not Exist"), std::string::npos);
    EXPECT_NE(rig.log.find("\r\n  + ODBT is not Built, Try to Build it..."
                           "\r\nBE_0, CH_1, CE_0 :BLOCK: 0x0FFA ===> ODBT Rebuiled"),
              std::string::npos)
        << rig.log;
    EXPECT_NE(rig.log.find("\r\nBE_0, CH_1, CE_0 :Defect Block Count: 17 "), std::string::npos);
    EXPECT_EQ(rig.slot.totalDefects, 2 + 17);
    EXPECT_EQ(run->geometry().OdbtBlock[0][1], 4090);
    EXPECT_EQ(Count(rig.log, "Try to Build"), 1u);

    // 0x12, the scan of the whole CE in chunks of 64 with bit 24, 0x13, 0x19.
    const auto scans = script->stepsOf(0x18);
    // 64 full chunks cover blocks 0–4095, and one chunk of 56 starts at 4096.
    ASSERT_EQ(scans.size(), 65u);  // 4152 = 64 * 64 + 56
    EXPECT_EQ(scans.front().step, 0x18u | 1u << 16 | 1u << 24);
    EXPECT_EQ(scans.front().param1, 64u << 16 | 0);
    EXPECT_EQ(scans.back().param1, 56u << 16 | 4096);
    std::vector<uint8_t> order;
    for (uint8_t code : script->codes())
        if (code == 0x12 || code == 0x13 || code == 0x19 || (code == 0x18 && order.back() != 0x18)) order.push_back(code);
    EXPECT_EQ(order, (std::vector<uint8_t>{0x12, 0x18, 0x13, 0x19}));
    // The lowest ODBT is now CE 1's: groups 0..4089.
    EXPECT_NE(rig.log.find("\r\n  + Erase Group Range (0 ~ 4089)"), std::string::npos);
}

// With 100 blocks per die and dies at 0 and 200, each die is scanned as 64 + 36 blocks, and blocks
// 100–199 are skipped.
TEST_F(OdbtStageTest, TwoDieCeIsScannedInTwoRangesWhenTheDiesDoNotTouch) {
    geometry.DieLimit = 2;
    geometry.PhyBlksPerDie = 100;
    geometry.PhyBlksPerChip = 300;  // dies at 0 and 200
    script->phyBlksPerChip = 300;
    geometry.Word = 0;  // one CE position, x = 0
    auto& ce = script->ce(0, 0);
    ce.odbtBlock = 290;
    ce.defectEntry = 0;
    // eraseType 2 is used here and in later tests where no erase steps are wanted.
    rig.config.eraseType = 2;
    ASSERT_TRUE(runStage()) << rig.log;
    const auto scans = script->stepsOf(0x18);
    ASSERT_EQ(scans.size(), 4u);
    EXPECT_EQ(scans[0].param1, 64u << 16 | 0);
    EXPECT_EQ(scans[1].param1, 36u << 16 | 64);
    EXPECT_EQ(scans[2].param1, 64u << 16 | 200);
    EXPECT_EQ(scans[3].param1, 36u << 16 | 264);
    EXPECT_EQ(scans[0].step, 0x18u);  // no bit 24 without BUILD_ODBT 2
    EXPECT_TRUE(script->stepsOf(0x12).empty());
}

// An entry at or below 180 passes. 181 fails, with 125 reported in the upper half of the location.
TEST_F(OdbtStageTest, DefectRatioOfABuiltOdbt) {
    struct Case {
        uint32_t entry;
        bool pass;
        uint32_t counted;
    };
    // 4152 blocks, one die: 56 spare blocks above 4096.
    for (const Case& c : {Case{55, true, 0}, Case{180, true, 0}, Case{181, false, 125}}) {
        SCOPED_TRACE(c.entry);
        // A fresh script and firmware per case. This rewrites the defect table from the new
        // entries the first time the firmware sees a step.
        script = std::make_shared<OdbtScript>();
        rig.installFirmware<test::OdbtFirmware>(script);
        script->ce(0, 0).odbtBlock = 4100;
        script->ce(0, 0).defectEntry = 3;
        script->ce(0, 1).odbtBlock = 4101;
        script->ce(0, 1).defectEntry = c.entry;
        rig.log.clear();
        EXPECT_EQ(runStage(), c.pass);
        if (c.pass) {
            EXPECT_EQ(rig.slot.errorCode, 0);
        } else {
            EXPECT_EQ(rig.slot.errorCode, kErrDefectRatio);
            // The location packs the BE in bits 0–7, the CE position in bits 8–15 and a count in
            // bits 16–31.
            EXPECT_EQ(rig.slot.errorLocation, 0u | 1u << 8 | c.counted << 16);
            EXPECT_NE(rig.log.find("\r\n### Err:BE_0, CH_1, CE_0 ===> ODBT Defect Block Ratio >0.03"), std::string::npos);
        }
    }
}

// A scan reaching 181 defects reports the same 125 as a built entry of 181, and fails before any
// rebuild step 0x19.
TEST_F(OdbtStageTest, ScannedDefectsFailTheRatioCheckBeforeTheRebuild) {
    auto& ce = script->ce(0, 0);
    ce.defectEntry = 0;
    ce.scanDefects = 181;
    EXPECT_FALSE(runStage());
    EXPECT_EQ(rig.slot.errorCode, kErrDefectRatio);
    EXPECT_EQ(rig.slot.errorLocation, 125u << 16);
    EXPECT_TRUE(script->stepsOf(0x19).empty());
}

// CE 1 keeps its default entry of 0, so it is scanned. A nonzero low half fails with the 7 defects
// counted so far at bit 16. A scan with no answer leaves no location.
TEST_F(OdbtStageTest, ScanFailures) {
    struct Case {
        const char* name;
        uint16_t failure;
        uint8_t hung;
        uint32_t location;
    };
    const Case cases[] = {
        {"scan result", 0x0001, 0, 0x00070100},  // high half: the count so far
        {"no answer", 0, 0x18, kNoErrorLocation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<OdbtScript>();
        rig.installFirmware<test::OdbtFirmware>(script);
        script->ce(0, 0).odbtBlock = 4100;
        script->ce(0, 0).defectEntry = 3;
        auto& ce = script->ce(0, 1);
        ce.odbtBlock = 4101;
        ce.scanDefects = 7;
        ce.scanFailure = c.failure;
        if (c.hung) script->hungSteps.insert(c.hung);
        EXPECT_FALSE(runStage());
        EXPECT_EQ(rig.slot.errorCode, kErrDefectRatio);
        EXPECT_EQ(rig.slot.errorLocation, c.location);
    }
}

// A rebuild answer of 0 fails at CE 1; the log names its block 4101 (0x1005).
TEST_F(OdbtStageTest, RebuildThatFailsIsLogged) {
    auto& ce = script->ce(0, 1);
    ce.defectEntry = 0;
    ce.rebuildResult = 0;
    EXPECT_FALSE(runStage());
    EXPECT_EQ(rig.slot.errorCode, kErrOdbtNotRebuilt);
    EXPECT_EQ(rig.slot.errorLocation, 1u << 8);
    EXPECT_NE(rig.log.find("\r\n ### Err Code: 0x24, BE_0, CH_1, CE_0 :BLOCK: 0x1005 ===> ODBT not Rebuild"),
              std::string::npos)
        << rig.log;
}

// No ODBT found and no good block to place one in: error 0x23 at CE 1.
TEST_F(OdbtStageTest, NoGoodBlockForANewOdbt) {
    script->ce(0, 1).odbtBlock = 0;
    script->ce(0, 1).placeBlock = 0;
    EXPECT_FALSE(runStage());
    EXPECT_EQ(rig.slot.errorCode, kErrNoOdbtBlock);
    EXPECT_EQ(rig.slot.errorLocation, 1u << 8);
    EXPECT_NE(rig.log.find("\r\n ### Err Code: 0x23, BE_0, CH_1, CE_0 no Good Block Place the ODBT"), std::string::npos);
}

// A search step with no answer fails at BE 0, CH 0, and the transport trace records the missing
// result.
TEST_F(OdbtStageTest, SearchWithoutAnAnswerFails) {
    script->hungSteps.insert(0x15);
    EXPECT_FALSE(runStage());
    EXPECT_EQ(rig.slot.errorCode, kErrOdbtSearch);
    EXPECT_EQ(rig.slot.errorLocation, 0u);
    EXPECT_TRUE(rig.trace.contains("Get Firmware Result Failed!!\n"));
}

// Each status 0x28 lowers the level by one from 3 and restarts the search from CE 0. Three retries
// end at level 0 and pass, taking 4 passes × 2 CEs = 8 searches. A fourth 0x28 at level 0 fails.
TEST_F(OdbtStageTest, OdbtReadRetriesWithLowerLevels) {
    struct Case {
        int retries;
        int32_t code;
    };
    for (const Case& c : {Case{3, kLlfOk}, Case{4, kErrOdbtStatus}}) {
        SCOPED_TRACE(c.retries);
        script = std::make_shared<OdbtScript>();
        rig.installFirmware<test::OdbtFirmware>(script);
        for (uint32_t x = 0; x < 2; ++x) {
            script->ce(0, x).odbtBlock = uint16_t(4100 + x);
            script->ce(0, x).defectEntry = 3;
        }
        // The queue is consumed one entry per read; once it is empty, the read answers 0.
        script->ce(0, 1).readStatus.assign(size_t(c.retries), 0x28);
        rig.config.eraseType = 2;
        EXPECT_EQ(runStage(), c.code == kLlfOk);
        EXPECT_EQ(rig.slot.errorCode, c.code);

        std::vector<uint32_t> levels;
        for (const auto& s : script->stepsOf(0x0B)) levels.push_back(s.step >> 16);
        if (c.code == kLlfOk) {
            // Every pass starts at the first CE again; the block after recording keeps level 0.
            EXPECT_EQ(levels, (std::vector<uint32_t>{3, 2, 1, 0, 0}));
            EXPECT_EQ(script->stepsOf(0x15).size(), 8u);
        } else {
            EXPECT_EQ(levels, (std::vector<uint32_t>{3, 2, 1, 0}));
            EXPECT_EQ(rig.slot.errorLocation, 1u << 8);
        }
    }
}

// Any status other than 0x28 fails without a retry, so only the first level step is sent.
TEST_F(OdbtStageTest, OtherReadStatusFailsAtOnce) {
    script->ce(0, 0).readStatus = {0x05};
    EXPECT_FALSE(runStage());
    EXPECT_EQ(rig.slot.errorCode, kErrOdbtStatus);
    EXPECT_EQ(script->stepsOf(0x0B).size(), 1u);
}

// CE 1 reads a tag different from CE 0's, and the stage fails at CE 1.
TEST_F(OdbtStageTest, DifferentTagsFail) {
    script->ce(0, 1).tag = 0x4321;
    EXPECT_FALSE(runStage());
    EXPECT_EQ(rig.slot.errorCode, kErrOdbtRead);
    EXPECT_EQ(rig.slot.errorLocation, 1u << 8);
}

// Entry 1 is logged as 0 defects. The total of 2 then comes from CE 1's entry of 3.
TEST_F(OdbtStageTest, DefectCountEntries) {
    script->ce(0, 0).defectEntry = 1;
    rig.config.eraseType = 2;
    ASSERT_TRUE(runStage());
    EXPECT_NE(rig.log.find("\r\nBE_0, CH_0, CE_0 :Defect Block Count: 0 "), std::string::npos);
    EXPECT_EQ(rig.slot.totalDefects, 2);
}

// With two planes and 2076 groups, there are 103 chunks of 20 (ending at 2060) and one of 16. The
// log begins with the erase-all line, and no user or per-CE erase follows.
TEST_F(OdbtStageTest, EraseAllInsteadOfTheUserBlocks) {
    rig.config.eraseType = 1;
    geometry.GroupsPerPlaneDie = 2076;
    ASSERT_TRUE(runStage(2));
    EXPECT_EQ(rig.log.find("\r\nErase ALL.............."), 0u);
    EXPECT_EQ(rig.log.find("Erase User Block"), std::string::npos);
    const auto chunks = script->stepsOf(0x45);
    ASSERT_EQ(chunks.size(), 104u);  // 103 chunks of 20 and one of 16
    EXPECT_EQ(chunks.front().step, 7u << 16 | 0x45);
    EXPECT_EQ(chunks.back().param1, 16u << 16 | 2060);
    // Erase all comes first; no per-CE erase afterwards.
    EXPECT_EQ(script->codes().front(), 0x45);
    EXPECT_TRUE(script->stepsOf(0x46).empty());
}

// Self-test mode makes the run's own erase type 2 and leaves both configs at 1. The defect count
// is still reported.
TEST_F(OdbtStageTest, SelfTestNeverErasesAndKeepsTheConfiguredEraseType) {
    rig.config.testMode = 1;
    rig.config.eraseType = 1;
    ASSERT_TRUE(runStage());
    EXPECT_EQ(run->eraseType(), 2u);
    EXPECT_EQ(run->config().eraseType, 1u);
    EXPECT_EQ(rig.config.eraseType, 1u);
    for (uint8_t code : {0x45, 0x49, 0x46, 0x11}) EXPECT_TRUE(script->stepsOf(code).empty()) << int(code);
    EXPECT_NE(rig.log.find(">>>Get Defect Block Count<<<"), std::string::npos);
}

// Only a request of 1 stops the stage; any other value is ignored. The request is reset afterwards
// so nothing later in the test sees it.
TEST_F(OdbtStageTest, AbortRequest) {
    struct Case {
        const char* name;
        uint8_t request;
        bool stops;
    };
    for (const Case& c : {Case{"stop", 1, true}, Case{"other value", 2, false}}) {
        SCOPED_TRACE(c.name);
        rig.station.abortRequest = c.request;
        EXPECT_EQ(runStage(), !c.stops);
        EXPECT_EQ(rig.slot.errorCode, c.stops ? kErrAborted : kLlfOk);
    }
    rig.station.abortRequest = 0;
}

TEST_F(OdbtStageTest, AbortDuringTheUserErase) {
    // The request arrives while the groups are erased: the next chunk does not go out.
    script->hungSteps.clear();
    auto& station = rig.station;
    size_t sent = 0;
    // Send steps until the tenth group chunk, then raise the request.
    struct Raiser final : sim::SimFirmware {
        Raiser(std::shared_ptr<OdbtScript> s, StationContext& st, size_t& n)
            : inner(std::move(s)), station(st), count(n) {}
        void onStep(sim::SimFirmwareContext& c, uint32_t step) override {
            inner.onStep(c, step);
            if (uint8_t(step) == 0x49 && ++count == 10) station.abortRequest = 1;
        }
        test::OdbtFirmware inner;
        StationContext& station;
        size_t& count;
    };
    rig.installFirmware<Raiser>(script, station, sent);
    EXPECT_FALSE(runStage());
    EXPECT_EQ(rig.slot.errorCode, kErrAborted);
    // Exactly ten chunks go out, so the request is checked before each chunk is sent.
    EXPECT_EQ(script->stepsOf(0x49).size(), 10u);
    station.abortRequest = 0;
}

// ceParams entries pack count << 16 | start. The last case has CE 0's ODBT at 4000, below the
// second die at 4152, so the common range is empty. The per-CE erase then runs in 256-block chunks
// from 0.
TEST_F(OdbtStageTest, UserEraseRanges) {
    struct Case {
        const char* name;
        uint32_t planeMode;
        uint8_t dies;
        uint16_t perDie, perChip;
        uint16_t odbt0, odbt1;
        const char* rangeLine;
        uint8_t ceStep;
        std::vector<uint32_t> ceParams;  // [1] of the per-CE erase steps, CE 0 then CE 1
    };
    // Two planes halve the group numbers: 4100 / 2 = 2050 common groups. CE 1 then erases 4110 / 2
    // − 2050 = 5 groups from 2050.
    const Case cases[] = {
        {"two planes, one die", 2, 1, 4152, 4152, 4100, 4110, "(0 ~ 2049)", 0x46, {5u << 16 | 2050}},
        {"one plane, one die", 1, 1, 4152, 4152, 4100, 4110, "(0 ~ 4099)", 0x11, {10u << 16 | 4100}},
        // G = 4152: the common range is measured from the second die.
        {"one plane, two dies", 1, 2, 4152, 8304, 8250, 8260, "(0 ~ 4097)", 0x11,
         {54u << 16 | 4098, 54u << 16 | 4098, 10u << 16 | 8250}},
        {"two planes, two dies", 2, 2, 4152, 8304, 8250, 8260, "(0 ~ 2048)", 0x46,
         {27u << 16 | 2049, 27u << 16 | 2049, 5u << 16 | 4125}},
        // An ODBT below the second die leaves no common range instead of a negative one.
        {"ODBT below the second die", 1, 2, 4152, 8304, 4000, 8260, "(0 ~ -1)", 0x11,
         {256u << 16 | 0, 256u << 16 | 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<OdbtScript>();
        script->phyBlksPerChip = c.perChip;
        rig.installFirmware<test::OdbtFirmware>(script);
        script->ce(0, 0).odbtBlock = c.odbt0;
        script->ce(0, 1).odbtBlock = c.odbt1;
        script->ce(0, 0).defectEntry = script->ce(0, 1).defectEntry = 2;
        geometry.DieLimit = c.dies;
        geometry.PhyBlksPerDie = c.perDie;
        geometry.PhyBlksPerChip = c.perChip;
        rig.log.clear();
        ASSERT_TRUE(runStage(c.planeMode)) << rig.log;
        EXPECT_NE(rig.log.find(std::string("\r\n  + Erase Group Range ") + c.rangeLine), std::string::npos) << rig.log;
        std::vector<uint32_t> params;
        for (const auto& s : script->stepsOf(c.ceStep)) params.push_back(s.param1);
        // Only the leading per-CE steps are compared. Fewer steps than expected still fail the
        // check.
        params.resize(std::min(params.size(), c.ceParams.size()));
        EXPECT_EQ(params, c.ceParams);
    }
}

// Each case fails one write of a given value at a given address, or one read, through its own
// transport. The fault therefore reaches only this run.
TEST_F(OdbtStageTest, TransferFailures) {
    struct Case {
        const char* name;
        uint32_t eraseType, buildOdbt, planeMode;
        std::optional<std::pair<uint32_t, uint32_t>> failWrite;
        std::optional<uint32_t> failRead;
        bool builtOdbt;
        int32_t code;
        uint32_t location;
        const char* logText;
        const char* traceText;
    };
    const Case cases[] = {
        {"erase all", 1, 0, 1, std::pair{kStepWordAddress, 7u << 16 | 0x49}, {}, true, kErrErase, kNoErrorLocation,
         "\r\n ### Err Code: 0x13, Erase Start Group: 0 Range : 20\r\n", "Write gulLLFtrans[0]=0x45 Failed!!\n"},
        {"erase all range", 1, 0, 1, std::pair{kStepWordAddress + 4, 20u << 16 | 20}, {}, true, kErrErase,
         kNoErrorLocation, nullptr, "Write gulLLFtrans[1] Failed!!\n"},
        {"user erase", 0, 0, 2, std::pair{kStepWordAddress, 7u << 16 | 0x45}, {}, true, kErrErase, kNoErrorLocation,
         "\r\n ### Err Code: 0x13, Erase Start Group: 0, Range : 20\r\n", "Write gulLLFtrans[0]=0x45 Failed!!\n"},
        {"per-CE erase", 0, 0, 1, std::pair{kStepWordAddress, 0x11u | 1u << 16}, {}, true, kErrErase,
         kNoErrorLocation, nullptr, "Write gulLLFtrans[0]=0x11 Failed!!\n"},
        {"scan step", 2, 0, 1, std::pair{kStepWordAddress, 0x18u | 1u << 16}, {}, false, kErrDefectRatio,
         0x02000100, nullptr, "Write gulLLFtrans[0]=0x18 Failed!!\n"},
        {"open scan", 2, 2, 1, std::pair{kStepWordAddress, 0x12u}, {}, false, kErrStep12, 0x0100, nullptr,
         "Write gulLLFtrans[0]=0x12 Failed!!\n"},
        {"close scan", 2, 2, 1, std::pair{kStepWordAddress, 0x13u}, {}, false, kErrStep13, kNoErrorLocation, nullptr,
         "Write gulLLFtrans[0]=0x13 Failed!!\n"},
        {"rebuild", 2, 0, 1, std::pair{kStepWordAddress, 0x19u | 1u << 16}, {}, false, kErrOdbtNotRebuilt, 0x0100,
         nullptr, "Write gulLLFtrans[0]=0x19 Failed!!\n"},
        {"ODBT read", 2, 0, 1, std::pair{kStepWordAddress, 0x17u}, {}, true, kErrOdbtRead, kNoErrorLocation, nullptr,
         "Write gulLLFtrans[0]=0x17 Failed!!\n"},
        {"defect count", 2, 0, 1, {}, 0x80080104, true, kErrFwRead, 0x0100, nullptr, "Read addrDefectCnt Failed!!\n"},
        {"ODBT entry", 2, 0, 1, {}, 0x80080004, false, kErrFwRead, 0x0100, nullptr, "Read ODBTblk Failed!!\n"},
        {"user erase ODBT entry", 0, 0, 1, {}, 0x80080000, true, kErrFwRead, kNoErrorLocation, nullptr,
         "Read addrODBT Failed!!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<OdbtScript>();
        rig.installFirmware<test::OdbtFirmware>(script);
        for (uint32_t x = 0; x < 2; ++x) {
            script->ce(0, x).odbtBlock = uint16_t(4100 + x);
            script->ce(0, x).defectEntry = 3;
        }
        // An unbuilt CE 1 makes the scan, open, close and rebuild steps reachable.
        if (!c.builtOdbt) script->ce(0, 1).defectEntry = 0;
        FaultBackend faults(rig.backend);
        if (c.failWrite) faults.failWrites.insert(*c.failWrite);
        if (c.failRead) faults.failReadsAt.insert(*c.failRead);
        Transport transport{faults, rig.trace, rig.clock, rig.station.controller};
        LlfEnv env{transport, rig.ui, rig.station};
        rig.config.eraseType = c.eraseType;
        rig.config.buildOdbt = c.buildOdbt;
        rig.log.clear();
        rig.trace.clear();
        EXPECT_FALSE(runStage(c.planeMode, &env));
        EXPECT_EQ(rig.slot.errorCode, c.code);
        EXPECT_EQ(rig.slot.errorLocation, c.location);
        if (c.logText) {
            EXPECT_NE(rig.log.find(c.logText), std::string::npos) << rig.log;
        }
        EXPECT_TRUE(rig.trace.contains(c.traceText)) << rig.trace.text();
    }
}

// With askSerial set, each CE's 1024-byte image and an info text are saved under
// SaveODBT/<serial>. CE 0's list {0x12, 4100, 0x24} is reported as 2 defects, leaving out the
// ODBT's own block. Four 0x17 reads are expected: two from the search and two from the save.
TEST_F(OdbtStageTest, OdbtFilesAreSavedWithAskSerialAndNeverDecideTheRun) {
    const auto base = testing::FreshTestFolder();
    folder = base.string();
    rig.config.askSerial = 1;
    test::SetField(rig.config.portSerial[0], "SN0001");
    script->ce(0, 0).odbtEntries = {0x0012, 4100, 0x0024};
    script->ce(0, 1).odbtEntries = {4101};
    ASSERT_TRUE(runStage());
    EXPECT_EQ(rig.slot.errorCode, 0);
    const auto saved = base / "SaveODBT" / "SN0001";
    EXPECT_EQ(testing::ReadBytes(saved / "ODBT_BE0_PKG0.bin").size(), 1024u);
    EXPECT_EQ(testing::ReadBytes(saved / "ODBT_BE0_PKG1.bin").size(), 1024u);
    EXPECT_EQ(testing::ReadBytes(saved / "ODBT_Info.txt"),
              "BE0, Chip0, ODBT Block = 0x1004(4100), defect count = 2\r\n"
              "        defect block_01 = 0x0012(18)\r\n"
              "        defect block_02 = 0x0024(36)\r\n"
              "\r\n"
              "BE0, Chip1, ODBT Block = 0x1005(4101), defect count = 0\r\n"
              "\r\n");
    // The save's own step 0x17 per CE comes after recording.
    EXPECT_EQ(script->stepsOf(0x17).size(), 4u);

    // A serial number that is no folder name: nothing saved, the run still passes.
    test::SetField(rig.config.portSerial[0], "../x");
    ASSERT_TRUE(runStage());
    EXPECT_EQ(rig.slot.errorCode, 0);
    EXPECT_FALSE(std::filesystem::exists(base / "x"));
}

}  // namespace
}  // namespace nalor
