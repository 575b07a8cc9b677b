// Stage 4 of the LLF run (flash geometry, parameter file, mode checks, CE reset, flash IDs),
// driven on its own against a simulated drive whose firmware is scripted here.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MemoryFaultBackend.h"
#include "llf/LlfRun.h"
#include "transport/ResultCodes.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "sim/SimFirmware.h"
#include "sim/SimScsiBackend.h"
#include "station/PortDisplay.h"

namespace nalor {

// Reaches LlfRun's private stage method and fields, so the tests can run stage 4 on its own and
// inspect its results.
struct LlfFlashStageAccess {
    static bool stage(LlfRun& run) { return run.flashGeometryStage(); }
    static void setSecondTime(LlfRun& run, bool value) { run.secondTime_ = value; }
    static bool skipToSystemArea(const LlfRun& run) { return run.skipToSystemArea_; }
    static const ParamBlock& paramBlock(const LlfRun& run) { return run.paramBlock_; }
};

namespace {

using Id = std::array<uint8_t, 5>;

// Mailbox word i lives at kMailboxA + 4*i. For example, Mailbox(1) is 0xFFF600D0.
constexpr uint32_t kMailboxA = 0xFFF60000 + 4 * 0x33;
// The tests poke this drive word. The value 0x2 fails the stage, while 0 and 0xFFFFFFFD pass, so
// only bit 1 is compared.
constexpr uint32_t kInterfaceWord = 0xFFFCE0F8;
constexpr Id kDriveId = {0x2C, 0x84, 0x64, 0x3C, 0xA5};
constexpr Id kSimFileId = {0x5A, 0x3C, 0x98, 0x92, 0x76};  // FlashID_1..5 of Flash_SIM.ini

uint32_t Mailbox(int i) { return kMailboxA + 4 * uint32_t(i); }

// What the scripted firmware answers and what it saw.
struct FirmwareScript {
    // Result words of steps 0x04, 0x05 and 0x06, [1] to [3].
    uint8_t beNum = 2, chip = 4, word = 1, dieLimit = 2;
    // The default values describe a geometry that passes every check in the stage.
    uint16_t phyBlksPerChip = 8304;
    uint8_t dramPreserveGroups = 16;
    uint16_t groupNum = 4152;
    uint8_t bankNum = 8, cePerPkg = 2;
    uint16_t gangNum = 256;
    uint8_t part = 4, gangSizeShift = 16, bufSplitNum = 4;
    uint16_t dramPreserveInterval = 16;
    uint32_t dramSize = 0x02000000;
    uint16_t phyBlksPerDie = 4152, eraseDelay = 10;
    uint8_t replaceMode = 0, mpFactor = 1;
    uint16_t groupPreserveNum = 8;

    // This is word [3] of step 0x08. When Flash_SIM.ini is used it becomes DramPreserveGroupNum
    // (24 in the tests) and is range-checked.
    uint32_t step08Result = 24;
    // The entry is picked by bits 8 and 9 of the step word, so 0x0D reads entry 0 and 0x10D reads
    // entry 1. A nonzero value makes that reset fail.
    std::array<uint32_t, 4> resetResult{};
    std::array<uint8_t, 512> idTable{};  // host order, as the station should see it
    std::array<uint8_t, 1024> paramBlock{};  // host order

    struct Seen {
        uint32_t step;
        std::array<uint32_t, 4> words;  // [0] to [3] when the step word arrived
    };
    // Steps are appended in the order they arrive, so tests can compare the exact sequence.
    std::vector<Seen> steps;

    std::vector<uint32_t> stepWords() const {
        std::vector<uint32_t> out;
        for (const auto& s : steps) out.push_back(s.step);
        return out;
    }
    // Only the low byte is matched, so find(0x0D) returns the first of 0x0D and 0x10D, and
    // find(0x07) matches 0x01040207.
    const Seen* find(uint8_t code) const {
        for (const auto& s : steps)
            if ((s.step & 0xFF) == code) return &s;
        return nullptr;
    }
    // The offset is be*10 + ce*40 + channel*5, so each CE row holds 4 BEs × 2 channels × 5 bytes.
    // For example, BE 1, CE 3, channel 1 starts at 10 + 120 + 5 = 135.
    void putId(uint32_t be, uint32_t ce, uint32_t channel, const Id& id) {
        std::memcpy(idTable.data() + be * 10 + ce * 40 + channel * 5, id.data(), id.size());
    }
    // Writes the same ID into all 64 positions, covering 4 BEs, 8 CEs and 2 channels.
    void fillIds(const Id& id) {
        for (uint32_t be = 0; be < 4; ++be)
            for (uint32_t ce = 0; ce < 8; ++ce)
                for (uint32_t ch = 0; ch < 2; ++ch) putId(be, ce, ch, id);
    }
};

// Byte order is reversed inside each full 4-byte word, so 01 02 03 04 is stored as 04 03 02 01.
// Any tail shorter than 4 bytes is written unchanged, which does not happen for the 512- and
// 1024-byte tables used here.
void PutReversed(sim::SimMemory& memory, uint32_t address, const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> reversed(bytes, bytes + length);
    for (size_t i = 0; i + 4 <= length; i += 4) {
        std::swap(reversed[i], reversed[i + 3]);
        std::swap(reversed[i + 1], reversed[i + 2]);
    }
    memory.write(address, reversed.data(), reversed.size());
}

class ScriptedFirmware final : public sim::SimFirmware {
public:
    explicit ScriptedFirmware(std::shared_ptr<FirmwareScript> script) : s_(std::move(script)) {}

    // Mailbox words 0 to 3 are recorded before the answer overwrites them. This lets tests check
    // the parameter words the stage wrote ahead of each step word.
    void onStep(sim::SimFirmwareContext& c, uint32_t step) override {
        s_->steps.push_back({step, {c.mailbox(0), c.mailbox(1), c.mailbox(2), c.mailbox(3)}});
        const FirmwareScript& s = *s_;
        switch (step & 0xFF) {
        case 0x04:
            // Packed one byte each: beNum in bits 0–7, chip in 8–15, word in 16–23 and dieLimit in
            // 24–31.
            c.setMailbox(1, s.beNum | s.chip << 8 | s.word << 16 | uint32_t(s.dieLimit) << 24);
            c.setMailbox(2, s.phyBlksPerChip | uint32_t(s.dramPreserveGroups) << 16);
            c.setMailbox(3, s.groupNum | uint32_t(s.bankNum) << 16 | uint32_t(s.cePerPkg) << 24);
            break;
        case 0x05:
            c.setMailbox(1, s.gangNum | uint32_t(s.part) << 16 | uint32_t(s.gangSizeShift) << 24);
            c.setMailbox(2, s.bufSplitNum | uint32_t(s.dramPreserveInterval) << 8);
            c.setMailbox(3, s.dramSize);
            break;
        case 0x06:
            c.setMailbox(1, s.phyBlksPerDie | uint32_t(s.eraseDelay) << 16);
            c.setMailbox(2, s.replaceMode | uint32_t(s.mpFactor) << 8 | uint32_t(s.groupPreserveNum) << 16);
            break;
        case 0x08:
            c.setMailbox(3, s.step08Result);
            break;
        case 0x0D:
            // Step 0x0D with BE index b is sent as 0x0D | b << 8, so the reset result is looked up
            // per BE.
            c.setMailbox(3, s.resetResult[(step >> 8) & 3]);
            break;
        case 0x0E:
            // The ID table is placed at 0x80010000, word-reversed. A read fault at that address is
            // the "ID table" fault case.
            PutReversed(c.memory(), 0x80010000, s.idTable.data(), s.idTable.size());
            break;
        case 0x20:
            // The 1024-byte parameter block lands at 0x80400000. The fault case fails the read at
            // 0x80400200, 512 bytes in.
            PutReversed(c.memory(), 0x80400000, s.paramBlock.data(), s.paramBlock.size());
            break;
        default:
            break;
        }
        // Word 0 is cleared after every step, scripted or not.
        c.setMailbox(0, 0);
    }

private:
    std::shared_ptr<FirmwareScript> s_;
};

using FaultBackend = test::MemoryFaultBackend;

// The folder that holds Flash_SIM.ini, used through useSimFlashIni.
std::string SimFlashIniFolder() { return std::string(NALOR_SOURCE_DIR) + "/examples/Param"; }

// One drive, one run, stage 4 only.
struct Rig {
    // Parses the profile, plugs the simulated drive and opens it through the fault backend, so
    // every injected fault reaches the transport. It selects the mailbox for the profile's ROM and
    // fills all IDs with kDriveId so the default ID check passes.
    explicit Rig(const std::string& profileText = "rom-a") {
        sim::SimProfile profile;
        std::string error;
        EXPECT_TRUE(sim::ParseSimProfile(profileText, profile, error)) << error;
        drive = sim::MakeSimDrive(profile);
        drive->setFirmware(std::make_unique<ScriptedFirmware>(script));
        sim.plug("/dev/sg-flash", drive);
        slot.deviceHandle = faults.open("/dev/sg-flash").handle;
        slot.romVersion = profile.romVersion;
        slot.statusBox = &status;
        station.controller.selectMailbox(profile.romVersion);
        station.controller.setIdentifiedRomOnce(profile.romVersion);
        script->fillIds(kDriveId);
    }

    // The stage compares the drive's IDs with the file's FlashID values, so the table is refilled
    // with the file's ID to keep the default run passing.
    void useSimFlashIni() {
        std::strncpy(config.iniPath, SimFlashIniFolder().c_str(), kPathSize - 1);
        std::strncpy(config.iniFileName, "Flash_SIM.ini", kPathSize - 1);
        script->fillIds(kSimFileId);
    }

    // A fresh LlfRun is built on every call, and secondTime is applied before the stage starts.
    bool runStage() {
        run = std::make_unique<LlfRun>(env, slot, config, log);
        LlfFlashStageAccess::setSecondTime(*run, secondTime);
        return LlfFlashStageAccess::stage(*run);
    }

    // The script is shared with ScriptedFirmware, so the test can read the steps it saw after the
    // run.
    std::shared_ptr<FirmwareScript> script = std::make_shared<FirmwareScript>();
    sim::SimScsiBackend sim;
    std::shared_ptr<sim::SimDrive> drive;
    FaultBackend faults{sim};
    CaptureTrace trace;
    FakeClock clock{1000};
    RecordingUi ui;
    StationContext station;
    // Members are initialised in declaration order, so transport must come after faults, trace,
    // clock and station, and env after transport.
    Transport transport{faults, trace, clock, station.controller};
    LlfEnv env{transport, ui, station};
    PortSlot slot = MakeInitialSlot(0);
    StatusTextModel status;
    ProductionConfig config;
    std::string log;
    bool secondTime = false;
    std::unique_ptr<LlfRun> run;
};

// Builds the exact parameter block the stage logs. The package line is appended right after the ID
// text, and %2d and %5d pad with spaces.
std::string ExpectedFlashBlock(const std::string& idText, const char* package, const FirmwareScript& s) {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer,
                  "\r\n ==============================================================\r\n[Flash Parameter]"
                  "\r\nFlash ID  : %s%s\r\nBE Num: %2d\r\nChip: %2d\r\nWord: %2d\r\nDieLimit: %2d\r\nBank Num: %2d"
                  "\r\nCEperPkg: %2d\r\nPhyBlksPerDie: %2d\r\nPhyBlksPerChip: %5d\r\nDramPreserveGroupNum: %5d"
                  "\r\nDramPreserveInterval: %5d\r\nGroupNum: %2d\r\nGangNum: %2d\r\nBufSplitNum: %2d\r\npart: %2d"
                  "\r\nGangSizeShift: %2d\r\nReplaceMode: %2d\r\nEraseDelay: %2d ms"
                  "\r\n ==============================================================\r\n",
                  idText.c_str(), package, s.beNum, s.chip, s.word, s.dieLimit, s.bankNum, s.cePerPkg, s.phyBlksPerDie,
                  s.phyBlksPerChip, s.dramPreserveGroups, s.dramPreserveInterval, s.groupNum, s.gangNum,
                  s.bufSplitNum, s.part, s.gangSizeShift, s.replaceMode, s.eraseDelay);
    return buffer;
}

TEST(LlfFlashStage, FirmwareGeometryFillsRecordSlotLogAndReport) {
    Rig rig;
    // The i*7 pattern makes every byte distinct within each word, so a missed word reversal would
    // show.
    for (size_t i = 0; i < 1024; ++i) rig.script->paramBlock[i] = uint8_t(i * 7);
    ASSERT_TRUE(rig.runStage()) << std::hex << rig.slot.errorCode;

    // Without a file, the sequence is steps 0x04–0x06, then 0x20 for the parameter block, 0x0D and
    // 0x10D to reset BE 0 and BE 1 (BENum is 2), and finally 0x0E for the ID table.
    EXPECT_EQ(rig.script->stepWords(), (std::vector<uint32_t>{0x04, 0x05, 0x06, 0x20, 0x0D, 0x10D, 0x0E}));
    const FlashGeometry& g = rig.run->geometry();
    EXPECT_EQ(g.BENum, 2);
    EXPECT_EQ(g.Chip, 4);
    EXPECT_EQ(g.Word, 1);
    EXPECT_EQ(g.DieLimit, 2);
    EXPECT_EQ(g.PhyBlksPerChip, 8304);
    EXPECT_EQ(g.DramPreserveGroupNum, 16);
    EXPECT_EQ(g.GroupNum, 4152);
    EXPECT_EQ(g.BankNum, 8);
    EXPECT_EQ(g.CEperPkg, 2);
    EXPECT_EQ(g.GangNum, 256);
    EXPECT_EQ(g.part, 4);
    EXPECT_EQ(g.GangSizeShift, 16);
    EXPECT_EQ(g.BufSplitNum, 4);
    EXPECT_EQ(g.DramPreserveInterval, 16);
    EXPECT_EQ(g.PhyBlksPerDie, 4152);
    EXPECT_EQ(g.EraseDelay, 10);
    EXPECT_EQ(g.MPFactor, 1);
    EXPECT_EQ(g.GroupPreserveNum, 8);
    // planeMode is 2 here, so 4152 blocks per die give 2076. With mpFactor 0 the planeMode is 1
    // and the value stays 4152.
    EXPECT_EQ(g.GroupsPerPlaneDie, 4152 / 2);
    EXPECT_EQ(g.RunTimeAttr, 0);
    EXPECT_EQ(g.DRAMSize, 0u);  // the firmware's DRAM size word is not kept
    EXPECT_EQ(rig.run->config().planeMode, 2u);

    // The product is 2 × 4 × 2 × 8304 = 132864 blocks.
    EXPECT_EQ(rig.slot.totalBlocks, 2u * 4 * 2 * 8304);
    EXPECT_EQ(rig.slot.blocksPerChip, 2 * 4152);
    EXPECT_EQ(rig.slot.packageType, 2);
    EXPECT_EQ(rig.slot.refFlashId, kDriveId);
    EXPECT_EQ(rig.slot.flashIdBuffer, rig.script->idTable);
    EXPECT_EQ(rig.slot.flashPresence[0], 1);
    EXPECT_EQ(rig.slot.errorCode, 0);
    EXPECT_EQ(rig.slot.progressPercent, 4);
    // The firmware's block arrives word-reversed; the run keeps it in host image order.
    EXPECT_TRUE(std::equal(rig.script->paramBlock.begin(), rig.script->paramBlock.end(),
                           LlfFlashStageAccess::paramBlock(*rig.run).bytes.begin()));

    const std::string idText = "2C 84 64 3C A5 ";
    EXPECT_EQ(rig.status.text(), "Flash ID (Hex) = \r\n      " + idText + "\r\n");
    EXPECT_EQ(rig.log, "\r\n >>>Reset Every CE!!<<<" + ExpectedFlashBlock(idText, "\r\nPackage: DDP", *rig.script));

    const auto report = rig.station.report.snapshot();
    EXPECT_EQ(report.makerCode, "2C");
    EXPECT_EQ(report.flashIdText, idText);
    // 2 × 4152 × 2 = 16608, and the page size is 65536 / 2 / 2 = 16384.
    EXPECT_EQ(report.blocksPerPackage, uint16_t(2 * 4152 * 2));
    EXPECT_EQ(report.pageSize, (1u << 16) / 2 / 2);
    EXPECT_EQ(report.pagesPerBlock, 256u);
}

TEST(LlfFlashStage, SimFlashIniOverridesFirmwareAndSendsSteps07And08) {
    Rig rig;
    rig.useSimFlashIni();
    // The stage must take geometry from the file, so these firmware values are set to differ from
    // it.
    rig.script->beNum = 1;  // the file says 2
    rig.script->chip = 2;   // the file says 4
    rig.script->step08Result = 24;
    ASSERT_TRUE(rig.runStage()) << std::hex << rig.slot.errorCode;

    EXPECT_EQ(rig.script->stepWords(),
              (std::vector<uint32_t>{0x04, 0x05, 0x06, 0x01040207, 0x1008, 0x0D, 0x10D, 0x0E}));
    const auto* set = rig.script->find(0x07);
    ASSERT_NE(set, nullptr);
    // These are the parameter words the stage wrote before the step word. Word [2] carries 2076,
    // the groups per plane die, and word [1] carries BE 2, chip 4 and 8304 blocks per chip.
    EXPECT_EQ(set->words[3], 256u | 16u << 16 | 8u << 24);
    EXPECT_EQ(set->words[2], 2076u | 8u << 16 | 2u << 24);
    EXPECT_EQ(set->words[1], 2u | 4u << 8 | 8304u << 16);
    const auto* attributes = rig.script->find(0x08);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->words[2], 0u | 4152u << 16);
    // Word [1] of step 0x08 carries the file's DRAM size, which is the same 0x04000000 later kept
    // in DRAMSize.
    EXPECT_EQ(attributes->words[1], 0x04000000u);
    EXPECT_EQ(rig.clock.totalSlept(), 300u);

    const FlashGeometry& g = rig.run->geometry();
    EXPECT_EQ(g.BENum, 2);
    EXPECT_EQ(g.Chip, 4);
    EXPECT_EQ(g.PageShift, 8);
    EXPECT_EQ(g.DRAMSize, 0x04000000u);
    // The value 24 comes from the firmware's step 0x08 answer, not from step 0x04.
    EXPECT_EQ(g.DramPreserveGroupNum, 24);
    EXPECT_EQ(rig.slot.totalBlocks, 2u * 4 * 2 * 8304);
    EXPECT_EQ(rig.slot.blocksPerChip, 2 * 4152);
    // Host image order: FlashID_1 at 0x1F0 as the file wrote it.
    EXPECT_EQ(LlfFlashStageAccess::paramBlock(*rig.run).bytes[0x1F0], 0x5A);
    EXPECT_NE(rig.log.find("\r\nFlash ID  : 5A 3C 98 92 76 "), std::string::npos);
    EXPECT_NE(rig.log.find("\r\nDramPreserveGroupNum:    24"), std::string::npos);
}

// A parameter file that cannot be read keeps the loader's own code, so the operator is sent to
// the file rather than to the flash; a file that loads but cannot be applied ends with 0x4E.
TEST(LlfFlashStage, ParamFileFailuresEndWithTheirOwnCodes) {
    const std::string badFile = "Bad_Flash.ini";
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "nalor-flash-stage-bad-ini";
    std::filesystem::create_directories(scratch);
    {
        std::ofstream out(scratch / badFile, std::ios::binary);
        // The file's second key is not a known keyword, so the loader fails with its format code.
        out << "gubBEShift = 1\nNOT_A_KEYWORD = 3\n";
    }
    struct Case {
        const char* name;
        const char* file;
        std::optional<std::pair<uint32_t, uint32_t>> failWrite;
        bool pollFails;
        int32_t code;
    };
    const Case cases[] = {
        {"missing file", "No_Such_Flash.ini", std::nullopt, false, kErrFlashParamOpen},
        {"unknown keyword", nullptr, std::nullopt, false, kErrFlashParamFormat},
        {"step 0x07 word [1]", "Flash_SIM.ini", std::pair{Mailbox(1), 2u | 4u << 8 | 8304u << 16}, false,
         kErrApplyFlashParam},
        {"step 0x07", "Flash_SIM.ini", std::pair{Mailbox(0), 0x01040207u}, false, kErrApplyFlashParam},
        {"step 0x08", "Flash_SIM.ini", std::pair{Mailbox(0), 0x1008u}, false, kErrApplyFlashParam},
        {"step 0x08 poll", "Flash_SIM.ini", std::nullopt, true, kErrApplyFlashParam},
    };
    for (const auto& c : cases) {
        // The busy-reads=3 profile keeps the firmware busy, so the poll after step 0x08 fails.
        Rig rig(c.pollFails ? "rom-a,busy-reads=3" : "rom-a");
        rig.useSimFlashIni();
        if (c.file != nullptr) {
            std::strncpy(rig.config.iniFileName, c.file, kPathSize - 1);
        } else {
            std::strncpy(rig.config.iniPath, scratch.c_str(), kPathSize - 1);
            std::strncpy(rig.config.iniFileName, badFile.c_str(), kPathSize - 1);
        }
        if (c.failWrite) rig.faults.failWrites.insert(*c.failWrite);
        EXPECT_FALSE(rig.runStage()) << c.name;
        EXPECT_EQ(rig.slot.errorCode, c.code) << c.name;
        // A failed parameter file stops the stage before any CE reset is sent.
        EXPECT_EQ(rig.script->find(0x0D), nullptr) << c.name;
    }
    std::filesystem::remove_all(scratch);
}

TEST(LlfFlashStage, DramPreserveGroupRange) {
    struct Case {
        uint8_t groups;
        uint8_t banks;
        bool passes;
    };
    // Zero groups and 65 groups fail whatever the bank count. At 64 groups, 23 banks pass and 24
    // fail.
    const Case cases[] = {{64, 24, false}, {64, 23, true}, {0, 8, false}, {1, 8, true}, {65, 1, false}};
    for (const auto& c : cases) {
        Rig rig;
        rig.script->dramPreserveGroups = c.groups;
        rig.script->bankNum = c.banks;
        EXPECT_EQ(rig.runStage(), c.passes) << int(c.groups) << " x " << int(c.banks);
        EXPECT_EQ(rig.slot.errorCode, c.passes ? 0 : kErrPreserveGroup) << int(c.groups) << " x " << int(c.banks);
    }
}

TEST(LlfFlashStage, FileResultOfStep08IsRangeChecked) {
    // 0x10020 fails even though its low 16 bits, 32, pass, so the whole word is checked.
    for (uint32_t result : {0u, 65u, 0x10020u}) {
        Rig rig;
        rig.useSimFlashIni();
        rig.script->step08Result = result;
        EXPECT_FALSE(rig.runStage()) << result;
        EXPECT_EQ(rig.slot.errorCode, kErrPreserveGroup) << result;
    }
}

TEST(LlfFlashStage, IdCheckCoversUsedPositionsOnly) {
    constexpr Id kOther = {0xEC, 0xD7, 0x94, 0x7A, 0x54};
    struct Case {
        const char* name;
        uint8_t word;
        uint32_t be, ce, channel;
        bool passes;
    };
    // With word 0 only channel 0 is compared, and with word 1 both channels are. CEs at or beyond
    // Chip and BEs at or beyond BENum are never compared.
    const Case cases[] = {
        {"word 0, channel 1 of CE 3 differs", 0, 1, 3, 1, true},
        {"word 0, channel 0 of CE 3 differs", 0, 1, 3, 0, false},
        {"word 0, CE 4 is beyond Chip", 0, 0, 4, 0, true},
        {"word 1, channel 1 of CE 3 differs", 1, 1, 3, 1, false},
        {"word 1, BE 2 is beyond BENum", 1, 2, 0, 0, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.script->word = c.word;
        rig.script->putId(c.be, c.ce, c.channel, kOther);
        EXPECT_EQ(rig.runStage(), c.passes) << c.name;
        EXPECT_EQ(rig.slot.errorCode, c.passes ? 0 : kErrFlashId) << c.name;
        if (!c.passes) {
            // A failed ID check ends the stage before the parameter block is logged.
            EXPECT_EQ(rig.log.find("[Flash Parameter]"), std::string::npos) << c.name;
        }
    }
}

TEST(LlfFlashStage, DriveIdMustMatchTheFileId) {
    Rig rig;
    rig.useSimFlashIni();
    // Overwrites the file's ID that useSimFlashIni put in, so drive and file disagree. refFlashId
    // still records what the drive reported.
    rig.script->fillIds(kDriveId);
    EXPECT_FALSE(rig.runStage());
    EXPECT_EQ(rig.slot.errorCode, kErrFlashId);
    EXPECT_EQ(rig.slot.refFlashId, kDriveId);
}

TEST(LlfFlashStage, PackageLineByCEsPerPackage) {
    const std::pair<uint8_t, const char*> cases[] = {
        {1, "\r\nPackage: SDP"}, {2, "\r\nPackage: DDP"}, {4, "\r\nPackage: QDP"}, {8, "\r\nPackage: Unknow"}};
    for (const auto& [ces, line] : cases) {
        Rig rig;
        rig.script->cePerPkg = ces;
        ASSERT_TRUE(rig.runStage()) << int(ces);
        EXPECT_NE(rig.log.find(std::string("\r\nFlash ID  : 2C 84 64 3C A5 ") + line + "\r\nBE Num:  2"),
                  std::string::npos)
            << int(ces);
        EXPECT_EQ(rig.slot.packageType, ces);
    }
}

TEST(LlfFlashStage, SkipValueGoesStraightToTheSystemArea) {
    for (int which = 0; which < 2; ++which) {
        Rig rig;
        (which == 0 ? rig.station.skipStart : rig.station.skipNext).store(1);
        ASSERT_TRUE(rig.runStage());
        EXPECT_TRUE(LlfFlashStageAccess::skipToSystemArea(*rig.run));
        EXPECT_EQ(rig.log.find("Reset Every CE"), std::string::npos);
        EXPECT_EQ(rig.script->stepWords(), (std::vector<uint32_t>{0x04, 0x05, 0x06, 0x20}));
        EXPECT_EQ(rig.run->config().planeMode, 2u);
    }
}

TEST(LlfFlashStage, InterfaceBitMustMatchRunTimeAttr) {
    struct Case {
        uint32_t interfaceWord;
        bool passes;
    };
    for (const Case c : {Case{0x0, true}, Case{0x2, false}, Case{0xFFFFFFFD, true}}) {
        Rig rig;
        rig.drive->poke32(kInterfaceWord, c.interfaceWord);
        EXPECT_EQ(rig.runStage(), c.passes) << std::hex << c.interfaceWord;
        EXPECT_EQ(rig.slot.errorCode, c.passes ? 0 : kErrFlashInterface) << std::hex << c.interfaceWord;
    }
}

TEST(LlfFlashStage, PlaneModeOneKeepsBlocksPerDie) {
    Rig rig;
    rig.script->mpFactor = 0;
    ASSERT_TRUE(rig.runStage());
    EXPECT_EQ(rig.run->config().planeMode, 1u);
    EXPECT_EQ(rig.run->geometry().GroupsPerPlaneDie, 4152);
}

TEST(LlfFlashStage, FakeAndSecondTimeSteps) {
    Rig rig;
    rig.station.settings.fake = 1;
    rig.secondTime = true;
    ASSERT_TRUE(rig.runStage());
    // Together these add 0x10C before step 0x20 and 0x0A after it.
    EXPECT_EQ(rig.script->stepWords(), (std::vector<uint32_t>{0x04, 0x05, 0x06, 0x10C, 0x20, 0x0A, 0x0D, 0x10D, 0x0E}));
}

TEST(LlfFlashStage, GeometryBeyondTheTablesIsRejected) {
    struct Case {
        uint8_t beNum, chip;
        const char* line;
    };
    // BE Num and Chip must each be 1 to 4. The log holds only this error line, and no reset is
    // sent.
    const Case cases[] = {
        {5, 4, "\r\n### Err: Flash geometry not supported: BE Num 5 (1 to 4), Chip 4 (1 to 4)"},
        {2, 5, "\r\n### Err: Flash geometry not supported: BE Num 2 (1 to 4), Chip 5 (1 to 4)"},
        {0, 4, "\r\n### Err: Flash geometry not supported: BE Num 0 (1 to 4), Chip 4 (1 to 4)"},
        {2, 0, "\r\n### Err: Flash geometry not supported: BE Num 2 (1 to 4), Chip 0 (1 to 4)"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.script->beNum = c.beNum;
        rig.script->chip = c.chip;
        EXPECT_FALSE(rig.runStage()) << c.line;
        EXPECT_EQ(rig.slot.errorCode, kErrGeometryLimits) << c.line;
        EXPECT_EQ(rig.log, c.line);
        EXPECT_EQ(rig.script->find(0x0D), nullptr) << c.line;
    }
    Rig limit;
    limit.script->beNum = 4;
    EXPECT_TRUE(limit.runStage());
}

// A plain function, so it fits Case::arrange alongside the capture-less lambdas.
void FakeAndSecondTime(Rig& rig) {
    rig.station.settings.fake = 1;
    rig.secondTime = true;
}

// One fault per case: a mailbox write or read the bridge fails, a firmware that stays busy, or a
// firmware answer the stage must refuse. Each ends the stage with its code and location.
TEST(LlfFlashStage, FaultsSetTheirCodes) {
    // Designated initialisers leave each field at its default unless a case names it. A default
    // location of kNoErrorLocation means the stage must leave the location unset.
    struct Case {
        const char* name;
        const char* profile = "rom-a";
        void (*arrange)(Rig&) = nullptr;
        std::optional<std::pair<uint32_t, uint32_t>> failWrite = std::nullopt;
        std::optional<uint32_t> failRead = std::nullopt;
        int32_t code;
        uint32_t location = kNoErrorLocation;
        const char* trace = nullptr;                                // a line the trace must hold
        const char* log = nullptr;                                  // the whole production log
        std::optional<std::vector<uint32_t>> steps = std::nullopt;  // every step word sent
        std::optional<uint8_t> notSent = std::nullopt;              // a step that must not be sent
    };
    // Several faults in different steps share kErrUncodedStep, so these cases check only the code
    // and the location.
    const Case cases[] = {
        {.name = "step 0x04", .failWrite = std::pair{Mailbox(0), 0x04u}, .code = kErrStep04,
         .trace = "Write gulLLFtrans[0]=0x04 Failed!!\n"},
        {.name = "read [1]", .failRead = Mailbox(1), .code = kErrFwRead, .trace = "Read gulLLFtrans[1] Failed!!\n"},
        {.name = "read [3]", .failRead = Mailbox(3), .code = kErrFwRead, .trace = "Read gulLLFtrans[3] Failed!!\n"},
        {.name = "no die", .arrange = [](Rig& rig) { rig.script->dieLimit = 0; }, .code = kErrNoDie,
         .steps = std::vector<uint32_t>{0x04}},
        {.name = "step 0x05", .failWrite = std::pair{Mailbox(0), 0x05u}, .code = kErrStepWrite},
        {.name = "step 0x06", .failWrite = std::pair{Mailbox(0), 0x06u}, .code = kErrStepWrite,
         .trace = "Write gulLLFtrans[0]=0x06 Failed!!\n"},
        {.name = "fake step 0x10C", .arrange = FakeAndSecondTime, .failWrite = std::pair{Mailbox(0), 0x10Cu},
         .code = kErrUncodedStep},
        {.name = "step 0x20", .failWrite = std::pair{Mailbox(0), 0x20u}, .code = kErrUncodedStep},
        {.name = "param block read", .failRead = 0x80400200u, .code = kErrUncodedStep},
        {.name = "interface word", .failRead = kInterfaceWord, .code = kErrFwRead,
         .trace = "Read gulLLFtrans[2] Failed!!\n"},
        {.name = "second-time step 0x0A", .arrange = FakeAndSecondTime, .failWrite = std::pair{Mailbox(0), 0x0Au},
         .code = kErrUncodedStep},
        {.name = "reset BE 1", .failWrite = std::pair{Mailbox(0), 0x10Du}, .code = kErrCeReset, .location = 1,
         .trace = "Write gulLLFtrans[0]=0x0D Failed!!\n"},
        {.name = "reset poll", .profile = "rom-a,busy-reads=3", .code = kErrCeReset, .location = 0,
         .trace = "Get Firmware Result Failed!! gulLLFtrans[0] = 0x06\n"},
        {.name = "reset result BE 1, CE 3", .arrange = [](Rig& rig) { rig.script->resetResult[1] = 0x00030000; },
         .code = kErrCeReset, .location = 0x0601,
         .log = "\r\n >>>Reset Every CE!!<<<\r\nBE_1, CE_3===> Reset CE Failed!!", .notSent = 0x0E},
        {.name = "step 0x0E", .failWrite = std::pair{Mailbox(0), 0x0Eu}, .code = kErrFlashId,
         .trace = "Write gulLLFtrans[0]=0x0E Failed!!\n"},
        {.name = "ID table", .failRead = 0x80010000u, .code = kErrFlashId,
         .trace = "ReadFWRam512B(), Addr=0x80010000 Failed!!\n"},
    };
    for (const auto& c : cases) {
        Rig rig(c.profile);
        // The trace gathered while the rig was built is dropped, and the location is preset so a
        // stage that never sets it compares equal to kNoErrorLocation.
        rig.trace.clear();
        rig.slot.errorLocation = kNoErrorLocation;
        if (c.arrange) c.arrange(rig);
        if (c.failWrite) rig.faults.failWrites.insert(*c.failWrite);
        if (c.failRead) rig.faults.failReadsAt.insert(*c.failRead);
        EXPECT_FALSE(rig.runStage()) << c.name;
        EXPECT_EQ(rig.slot.errorCode, c.code) << c.name;
        EXPECT_EQ(rig.slot.errorLocation, c.location) << c.name;
        if (c.trace != nullptr) {
            EXPECT_TRUE(rig.trace.contains(c.trace)) << c.name;
        }
        if (c.log != nullptr) {
            EXPECT_EQ(rig.log, c.log) << c.name;
        }
        if (c.steps) {
            EXPECT_EQ(rig.script->stepWords(), *c.steps) << c.name;
        }
        if (c.notSent) {
            EXPECT_EQ(rig.script->find(*c.notSent), nullptr) << c.name;
        }
    }
}

TEST(LlfFlashStage, RomBDriveWithSimFlashIni) {
    // A rom-b drive using the file sends the same step sequence as rom-a, and it takes its
    // reference ID from the file.
    Rig rig("rom-b");
    rig.useSimFlashIni();
    ASSERT_TRUE(rig.runStage()) << std::hex << rig.slot.errorCode;
    EXPECT_EQ(rig.script->stepWords(),
              (std::vector<uint32_t>{0x04, 0x05, 0x06, 0x01040207, 0x1008, 0x0D, 0x10D, 0x0E}));
    EXPECT_EQ(rig.slot.refFlashId, kSimFileId);
}

}  // namespace
}  // namespace nalor
