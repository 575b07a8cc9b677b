#pragma once
// The LLF firmware of the simulated QZ7150: it carries out the mailbox steps of an LLF run on a
// NAND model, from the drive's side of the contract. Every step finishes at once, leaving its
// result in gulLLFtrans[3] (further words where the step has them) and clearing gulLLFtrans[0],
// unless the profile makes it hang. The flash (SimNand), the drive's ODBT tag and whether RAM
// code from an earlier run is still running outlive a process through the state file
// (SimDriveState.h); everything else is lost with power.
//
// Controller memory it keeps:
//   0x80010000  flash ID table (step 0x0E), 512 bytes in controller word order
//   0x80080000  ODBT block per BE * 32 + x; 0x80080100 defect count + 1 per BE * 32 + x (0: not
//               built). Both tables are 64 entries, so the firmware serves at most 2 BEs
//   0x800A0000  the host's parameter block (step 0x0B)
//   0x80200000  the ODBT image of the last ODBT read (step 0x17), controller word order
//   0x80100000  group map: a nibble per group of every bank (bit u = unit u good), controller
//               word order; 0x80120000 the firmware's block; 0x80130000 the replacement table
//               the host writes; 0x80300000 the firmware's transfer area (all from the
//               geometry, after step 0x04 or 0x07, and again after steps 0x1B, 0x1C and 0x1F)
//   0x80400000  the firmware's own parameter block (step 0x20, completed by step 0x1E),
//               controller word order; 0x80600000 run-time code, 0x80620000 its back door
//   0xFFFCE0F8  controller word, bit 1 = flash interface
//
// For the engineering tools (SimLlfFirmwareTool*.cpp, addresses in SimLlfFirmwareTool.h):
// S block search and group reads into 0x80300000, page read/write through 0x800A0000 with
// the page's status word at 0x800B0000 and the ECC and flash status registers, the defect
// list of a scan at 0x80090000, the run-time descriptor with the erase-count table and the
// later-bad bitmap, the ONFI parameter page and the BE information blocks.
//   0xFFF60000 + 0x252 (ROM A) / 0x256 (ROM B): second-time word, low half non-zero while RAM
//               code from an earlier run is running (after a final status, until power is lost)
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/SimFirmware.h"
#include "sim/SimLlfFirmwareSystemStore.h"
#include "sim/SimNand.h"
#include "sim/SimProfile.h"

namespace nalor::sim {

inline constexpr uint32_t kSimIdTable = 0x80010000;
inline constexpr uint32_t kSimOdbtBlockTable = 0x80080000;
inline constexpr uint32_t kSimDefectCountTable = 0x80080100;
inline constexpr uint32_t kSimHostParamBlock = 0x800A0000;
inline constexpr uint32_t kSimOdbtImage = 0x80200000;
inline constexpr uint32_t kSimOwnParamBlock = 0x80400000;
inline constexpr uint32_t kSimInterfaceWord = 0xFFFCE0F8;
inline constexpr uint32_t kSimGroupMap = 0x80100000;
inline constexpr uint32_t kSimFirmwareBlock = 0x80120000;
inline constexpr uint32_t kSimReplacementTable = 0x80130000;
inline constexpr uint32_t kSimTransferArea = 0x80300000;
inline constexpr uint32_t kSimRuntimeCode = 0x80600000;
inline constexpr uint32_t kSimBackDoor = 0x80620000;
inline constexpr uint32_t kSimRuntimeCodeBytes = 0x39C00;
inline constexpr int kSimTableEntries = 64;
inline constexpr uint16_t kSimOdbtStatusRetry = 0x28;
inline constexpr uint16_t kSimOdbtStatusUnreadable = 0x01;
inline constexpr uint32_t kSimMaxOdbtEntries = 510;  // word 511 of the image is the trailer

uint32_t SimSecondTimeWordAddress(const SimProfile& profile);

class SimLlfFirmware final : public SimFirmware {
public:
    explicit SimLlfFirmware(const SimProfile& profile);

    void onStep(SimFirmwareContext& context, uint32_t stepWord) override;
    void onPowerCycle() override;
    void onPowerOn(SimFirmwareContext& context) override;

    const SimNand& nand() const { return nand_; }
    uint16_t driveTag() const { return tag_; }
    bool ramCodeRunning() const { return ramCodeRunning_; }
    uint64_t unknownSteps() const { return unknownSteps_; }
    // The system area: where the S block and the system groups are, and their written pages.
    const SimSystemStore& systemArea() const { return system_; }
    // The S block's parameter block (host order) as the flash keeps it: false when no copy
    // of it can be read back.
    bool readSBlock(std::array<uint8_t, 1024>& out) const;
    // Takes over what a state file kept. The flash must have this drive's shape.
    void restore(SimNand nand, uint16_t tag, bool ramCodeRunning, SimFirmwareContext& context);
    void restoreSystemArea(SimSystemStore store) { system_ = std::move(store); }

    // The ODBT as the firmware keeps it in page 0 of its block: the 1024-byte ODBT table in
    // controller word order (count, ascending blocks, 0xFFFF, the tag in word 511). Decode
    // returns false for a page that holds no ODBT; it also reads the page format of earlier
    // simulator versions.
    static std::vector<uint8_t> EncodeOdbtPage(uint16_t tag, const std::vector<uint16_t>& entries);
    static bool DecodeOdbtPage(const std::vector<uint8_t>* page, uint16_t& tag, std::vector<uint16_t>& entries);
    // The same for a 1024-byte table: in controller word order, or as its big-endian words
    // (the byte order of an ODBT file).
    static bool DecodeOdbtTable(const uint8_t* table, bool controllerOrder, uint16_t& tag,
                                std::vector<uint16_t>& entries);

private:
    // The geometry the host set with steps 0x07 and 0x08 (the flash's own until then).
    struct Geometry {
        uint8_t beNum = 0, chip = 0, word = 0, dieLimit = 0;
        uint32_t phyBlksPerDie = 0, phyBlksPerChip = 0;
        uint32_t bankNum = 0, groupNum = 0;  // of the group map
    };

    void resetVolatile();
    void publishTables(SimFirmwareContext& context);
    void publishSecondTimeWord(SimFirmwareContext& context);
    uint16_t tagFor(int be, int x) const;
    static int TableIndex(int be, int x) { return be * 32 + x; }
    // CE index of the step word's (BE, x), or -1.
    int stepCe(uint32_t stepWord) const;

    // SimLlfFirmwareFlash.cpp: geometry and identification.
    void stepFlashConfig(SimFirmwareContext& context, int part);
    void stepSetGeometry(SimFirmwareContext& context, uint32_t stepWord);
    void stepSetAttributes(SimFirmwareContext& context, uint32_t stepWord);
    void stepResetCes(SimFirmwareContext& context, uint32_t stepWord);
    void stepReadIds(SimFirmwareContext& context);
    void stepOwnParamBlock(SimFirmwareContext& context);

    // SimLlfFirmwareOdbt.cpp: ODBT search, placement, read, defect scan and program.
    void stepSearchOdbt(SimFirmwareContext& context, uint32_t stepWord);
    void stepPlaceOdbt(SimFirmwareContext& context, uint32_t stepWord);
    void stepReadOdbt(SimFirmwareContext& context, uint32_t stepWord);
    void stepScanDefects(SimFirmwareContext& context, uint32_t stepWord);
    void stepProgramOdbt(SimFirmwareContext& context, uint32_t stepWord);
    // Window (base, top) of the top blocks of a CE; base itself never holds an ODBT, because
    // the search answers base for "none".
    bool window(uint32_t param, uint32_t& base, uint32_t& top) const;
    int findOdbt(int ce, uint32_t base, uint32_t top, uint16_t& tag, std::vector<uint16_t>& entries) const;
    int placeOdbt(int ce, uint32_t base, uint32_t top);
    bool programOdbt(int ce, uint32_t block, uint16_t tag, const std::vector<uint16_t>& entries);
    void prebuildOdbts();

    // SimLlfFirmwareToolScan.cpp: scans of the tools and the defect list.
    void stepTestScan(SimFirmwareContext& context, uint32_t stepWord);
    void stepCloseChipScan(SimFirmwareContext& context);
    void publishDefectList(SimFirmwareContext& context, int ce);
    void stepTableTake(SimFirmwareContext& context);
    void stepTableBuild(SimFirmwareContext& context);

    // SimLlfFirmwareToolPage.cpp: page read and write, registers, BE information, ONFI page.
    void publishRegisters(SimFirmwareContext& context);
    void stepReadPage(SimFirmwareContext& context, uint32_t stepWord);
    void stepWritePage(SimFirmwareContext& context, uint32_t stepWord);
    void stepParameterPage(SimFirmwareContext& context, uint32_t stepWord);
    // The ODBT of a CE as the tools see it: entries with the block itself (unless a fault drops
    // it); page 1 merges the injected new defects. False when the block holds no ODBT.
    bool toolOdbt(int be, int x, uint32_t block, uint32_t page, uint16_t& tag, std::vector<uint16_t>& entries) const;
    bool hasNewDefects(int be, int x) const;

    // SimLlfFirmwareToolSystem.cpp: S block search, group reads, self-test result.
    void stepFindSBlock(SimFirmwareContext& context);
    void stepTakeSBlock(SimFirmwareContext& context);
    void stepReadGroup(SimFirmwareContext& context, uint32_t stepWord);
    void writeSelfTestResult();
    // The S block copy that reads back: its block and controller-order bytes.
    const SimSystemPage* sBlockCopy(uint32_t& block) const;

    // SimLlfFirmwareToolRuntime.cpp: the run-time tables (steps 0x4C and 0x4D), early-bad map.
    void stepRuntimeHeader(SimFirmwareContext& context);
    void stepRuntimeTables(SimFirmwareContext& context);
    struct ToolBanks {
        uint32_t banks = 0, groups = 0, planes = 1;
        bool operator==(const ToolBanks&) const = default;
    };
    ToolBanks toolBanks(uint32_t groupNum) const;
    // Calls fn(unit ce, block) for the blocks of group g of tool bank i.
    template <typename Fn>
    void forEachGroupBlock(const ToolBanks& b, uint32_t bank, uint32_t group, Fn&& fn) const;
    // What the tables of a bank layout are built from; equal keys give equal tables.
    struct ToolTableKey {
        ToolBanks banks;
        uint8_t beNum = 0, word = 0, dieLimit = 0;
        uint32_t phyBlksPerDie = 0;
        uint64_t blockStateVersion = 0;
        bool operator==(const ToolTableKey&) const = default;
    };
    ToolTableKey toolTableKey(const ToolBanks& b) const;
    struct RuntimeTables {
        std::vector<uint8_t> counts, laterBits;  // padded to whole sectors
        size_t countBytes = 0, laterBytes = 0;
    };
    // Built again only when the key changes: the tools ask for them on every analysis.
    const std::vector<uint8_t>& earlyBadMap(const ToolBanks& b);
    const RuntimeTables& runtimeTables(const ToolBanks& b);
    void buildEarlyBadMap(const ToolBanks& b, std::vector<uint8_t>& map) const;
    void buildRuntimeTables(const ToolBanks& b, RuntimeTables& tables) const;

    // SimLlfFirmwareErase.cpp: block and group erases.
    void stepEraseBlocks(SimFirmwareContext& context, uint32_t stepWord, int planes);
    void stepEraseGroups(SimFirmwareContext& context, uint32_t stepWord, int planes);
    bool eraseBlock(int ce, uint32_t block);  // false: the block failed to erase

    // SimLlfFirmwareSystemPlace.cpp: S block and system groups, the group map, the capacity.
    void stepPlaceSBlock(SimFirmwareContext& context);
    void stepPlaceSystemGroup(SimFirmwareContext& context, uint32_t stepWord);
    void stepCommitGroups(SimFirmwareContext& context);
    void stepCapacity(SimFirmwareContext& context);
    void publishSystemTables(SimFirmwareContext& context);
    // Whether a block of a CE may hold the system area: good, below the ODBT window, and not
    // already taken by it.
    bool systemCandidate(int ce, uint32_t block) const;
    bool heldBySystem(int ce, uint32_t block) const;
    template <typename Fn>
    void forEachHeld(Fn&& fn) const;

    // SimLlfFirmwareSystemWrite.cpp: the content proposal and the writes of the system area.
    void stepStartContent(SimFirmwareContext& context);
    void stepWriteSystemArea(SimFirmwareContext& context);
    void stepWriteSelfTestGroup(SimFirmwareContext& context);
    void stepProgramSystemPage(SimFirmwareContext& context, uint32_t stepWord);
    // One page of the system area from controller memory; 0 when programmed.
    uint32_t programSystemPage(SimFirmwareContext& context, int ce, uint32_t block, uint32_t page, uint32_t sectors,
                               uint32_t area, uint32_t address);
    uint32_t writeWholeSystemArea(SimFirmwareContext& context);

    const SimNandPlan plan_;
    const SimSystemFaultPlan systemFaults_;
    const uint64_t capacitySectors_;
    const uint32_t secondTimeAddress_;
    SimNand nand_;
    uint16_t tag_;
    bool ramCodeRunning_ = false;
    uint32_t odbtRetryLeft_;
    uint32_t runtimeBusyLeft_;
    uint64_t unknownSteps_ = 0;
    SimSystemStore system_;

    // Lost with power.
    Geometry geometry_;
    bool ddrReady_ = false;
    bool fakeFlash_ = false;
    bool scanOpen_ = false;
    uint16_t readRetryLevel_ = 0;
    bool ownBlockProposed_ = false;
    // Per bank: the system group (parameter 0, code 0, parameter 1, code 1) step 0x1C placed.
    std::vector<std::array<uint16_t, 4>> bankGroups_;
    std::array<uint32_t, kSimTableEntries> odbtBlocks_{};
    std::array<uint32_t, kSimTableEntries> defectCounts_{};
    std::vector<uint8_t> scanned_;        // per CE and block: found bad by a defect scan
    std::vector<uint32_t> scannedCount_;  // per CE
    // Per table index: the last ODBT search was the tools' (a window other than the run's), so
    // step 0x17 answers in the tools' form: page and count in [2], loop in the result's high half.
    std::array<bool, kSimTableEntries> toolSearch_{};
    std::vector<uint16_t> tableTaken_;  // step 0x34
    bool tableValid_ = false;
    bool registersSet_ = false;
    uint16_t tableTag_ = 0;
    std::optional<ToolTableKey> earlyBadKey_, runtimeKey_;
    std::vector<uint8_t> earlyBad_;
    RuntimeTables runtime_;

    // Scratch buffers, so that steps do not allocate.
    std::array<uint8_t, 1024> hostParamBlock_{};
    std::array<uint8_t, 1024> image_{};
    std::array<uint8_t, 512> idTable_{};
    std::array<uint8_t, 2 * 4 * kSimTableEntries> tableBytes_{};
    std::vector<uint16_t> entries_;
};

std::unique_ptr<SimFirmware> MakeSimLlfFirmware(const SimProfile& profile);

}  // namespace nalor::sim
