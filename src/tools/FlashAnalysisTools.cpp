/*
 * Lists the bad-block or erase-count table of the selected port's drive. Analyse prepares the tool
 * and reads the flash geometry, then an Analysis object runs the firmware steps in a fixed order:
 * find the S block, write the parameter block, load the group, fetch the header (and, for bad
 * blocks, the early-bad map), forward part of the header, wait for the run-time tables and read
 * the table through their descriptor. sBlock_, header_ and earlyMap_ carry data between these
 * steps, and the drive is closed the same way whatever the outcome.
 */
#include "tools/FlashAnalysisTools.h"

#include <algorithm>
#include <array>
#include <vector>

#include "llf/Mailbox.h"
#include "platform/Bytes.h"
#include "platform/Trace.h"
#include "tools/BadBlockTable.h"
#include "tools/EraseCountTable.h"
#include "tools/ToolPreparation.h"
#include "tools/ToolSteps.h"

namespace nalor {
namespace {

constexpr uint32_t kHostBuffer = 0x800A0000;
constexpr uint32_t kTransferArea = 0x80300000;
constexpr uint32_t kOwnParamBlock = 0x80400000;
constexpr uint32_t kBchRegister = 0xFFFC9090;
constexpr uint8_t kStepReadSetup = 0x0B;
constexpr uint8_t kStepLoadGroup = 0x42;
constexpr uint32_t kStepGroupRead = 0x38;
constexpr uint32_t kStepGroupReadEarlyBad = 0x02000038;
constexpr uint8_t kStepPublishHeader = 0x4C;
constexpr uint8_t kStepRunTimeTables = 0x4D;
constexpr uint32_t kHeaderSectors = 4;
constexpr size_t kHeaderForward = 1028;  // the header bytes the firmware takes back
constexpr int kFetchRetries = 3;
constexpr int32_t kErrNoAnswer = 48;
constexpr int32_t kErrDescriptorAddress = 70;

// Offsets in the word-reversed S block.
constexpr size_t kSBlockBch = 71;
constexpr size_t kSBlockParamGroup = 224;
constexpr size_t kSBlockGroupNumber = 304;

enum class TableKind { BadBlocks, EraseCounts };

struct AnalysisTitles {
    const char* dram;
    const char* noAnswer;
};

// The dram title is passed to the preparation options; the noAnswer title heads the hot-plug
// message box.
AnalysisTitles TitlesOf(TableKind kind) {
    return kind == TableKind::BadBlocks ? AnalysisTitles{"Bad Block Information", "Bad Block Info"}
                                        : AnalysisTitles{"Erase Count Information", "Erase Count Info"};
}

class Analysis {
public:
    Analysis(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, TableKind kind)
        : env_(env), page_(page), slot_(slot), t_(env.drives.transport()), kind_(kind), titles_(TitlesOf(kind)) {}

    // Steps after the geometry read; true when the table was listed.
    bool run(bool ramCodeRunning) {
        // If preparation found the RAM code already running, its step word is written here,
        // because the options given to PrepareTool switched that step off.
        if (ramCodeRunning) WriteRunningRamCodeStep(t_, slot_);
        if (!locateSBlock()) return false;
        // The 1024-byte parameter block, as LocateSBlock left it, goes as two 512-byte sectors to
        // both the own parameter area and the host buffer; any failed write ends the run.
        if (!WriteControllerBlocks(t_, slot_, kOwnParamBlock, page_.paramBlock.data(), 1) ||
            !WriteControllerBlocks(t_, slot_, kHostBuffer, page_.paramBlock.data(), 1) ||
            !WriteControllerBlocks(t_, slot_, kOwnParamBlock + 512, page_.paramBlock.data() + 512, 1) ||
            !WriteControllerBlocks(t_, slot_, kHostBuffer + 512, page_.paramBlock.data() + 512, 1))
            return false;
        if (!WriteStepWord(t_, slot_, kStepLoadGroup)) return false;
        if (!fetchGroups()) return false;
        if (!forwardHeader()) return false;
        uint32_t descriptorAddress = 0;
        if (!awaitRunTimeTables(descriptorAddress)) return false;
        return kind_ == TableKind::BadBlocks ? listBadBlocks(descriptorAddress) : listEraseCounts(descriptorAddress);
    }

private:
    bool locateSBlock() {
        uint16_t location = 0;
        bool found = false;
        // A transport failure ends the run without a message; a search that ran but found nothing
        // asks for a low-level format.
        if (!LocateSBlock(t_, slot_, page_.paramBlock, location, found, true)) return false;
        if (!found) {
            env_.ui.messageBox("Can not find S Block in this SSD.", "Please do LLF", MessageIcon::Exclamation);
            return false;
        }
        // Only the copy is word-reversed. page_.paramBlock keeps the drive's byte order for the
        // writes in run, and the kSBlock offsets index the reversed copy.
        sBlock_ = page_.paramBlock;
        ReverseWords(sBlock_.data(), sBlock_.size());
        return true;
    }

    bool noAnswer() {
        slot_.errorCode = kErrNoAnswer;
        env_.ui.messageBox("Please Hot plug in out your SSD", titles_.noAnswer, MessageIcon::Exclamation);
        return false;
    }

    enum class Fetch { Done, Retry, Failed };

    // Step 0x38 (or its early-bad form) and its result; a result of 0 asks for a retry.
    Fetch groupStep(uint32_t stepWord, uint32_t sectors) {
        const uint16_t v = GetBe16(sBlock_.data() + kSBlockParamGroup);
        // The sector count goes in the upper 16 bits and the S block's big-endian group value in
        // the lower 16: 4 sectors with group 0x0123 give 0x00040123.
        if (!ToolStep(t_, slot_, stepWord, sectors << 16 | v)) return Fetch::Failed;
        uint32_t result = 0;
        if (!PollResult(t_, slot_, result)) {
            noAnswer();
            return Fetch::Failed;
        }
        return result == 0 ? Fetch::Retry : Fetch::Done;
    }

    bool fetchGroups() {
        const bool withEarlyMap = kind_ == TableKind::BadBlocks;
        // Every bank the table lists is read, also when the drive reports fewer banks (dies
        // counted together) than (BE, CE, die) positions.
        const FlashTableShape shape = TableShapeOf(page_.geometry, page_.geometry.GroupNum);
        // The early map is sized for the larger of the drive's bank count and the listed banks, so
        // neither count is cut short.
        const uint32_t earlySectors =
            EarlyBadMapSectors(std::max<uint32_t>(page_.geometry.BankNum, ListedBanks(shape)), shape.groups);
        header_.assign(kHeaderSectors * 512, 0);
        // Each attempt rewrites the read-setup step and the BCH byte before the group read. r
        // counts 3, 2, 1, 0, and a Retry gives up only at 0, so at most four attempts run; Failed
        // ends the loop at once.
        for (int r = kFetchRetries;; --r) {
            if (!WriteStepWord(t_, slot_, kStepReadSetup) ||
                !WriteControllerWord(t_, slot_, kBchRegister, sBlock_[kSBlockBch]))
                return false;
            Fetch fetch = groupStep(kStepGroupRead, kHeaderSectors);
            if (fetch == Fetch::Done) {
                if (!ReadControllerBlocks(t_, slot_, kTransferArea, header_.data(), kHeaderSectors)) return false;
                // Erase counts need only the header. Bad blocks go on to the early-bad step, and a
                // Retry there repeats the whole attempt, header included.
                if (!withEarlyMap) return true;
                fetch = groupStep(kStepGroupReadEarlyBad, earlySectors);
            }
            if (fetch == Fetch::Failed) return false;
            if (fetch == Fetch::Done) break;
            if (r == 0) return false;
        }
        // This point is reached only for bad blocks, after both group steps returned Done.
        earlyMap_.assign(size_t(earlySectors) * 512, 0);
        if (!ReadControllerBlocks(t_, slot_, kTransferArea, earlyMap_.data(), earlySectors)) return false;
        ReverseWords(earlyMap_.data(), earlyMap_.size());
        return true;
    }

    bool readDescriptorAddress(uint32_t& address) {
        if (ReadMailbox(t_, slot_, 1, address)) return true;
        slot_.errorCode = kErrDescriptorAddress;
        NALOR_TRACE(t_.trace, "Read gulLLFtrans[1] Failed!!\n");
        return false;
    }

    bool forwardHeader() {
        uint32_t address = 0;
        if (!WriteStepWord(t_, slot_, kStepPublishHeader) || !readDescriptorAddress(address)) return false;
        // Step 0x4C makes the firmware publish an address, which is read back from mailbox word 1;
        // one sector of the header, starting at byte 1028, is written to that address.
        return WriteControllerBlocks(t_, slot_, address, header_.data() + kHeaderForward, 1);
    }

    bool awaitRunTimeTables(uint32_t& descriptorAddress) {
        // Each pass reruns ReadSetup with the remaining count and writes the run-time tables step;
        // mailbox word 3 reading 0 means the tables are ready. At most four passes run, and a
        // nonzero answer on the last pass shows the hot-plug box. An unreadable mailbox fails
        // without any box.
        for (int r2 = kFetchRetries;; --r2) {
            ReadSetup(t_, slot_, page_, r2);
            if (!WriteStepWord(t_, slot_, kStepRunTimeTables)) return false;
            uint32_t ready = 0;
            if (!ReadMailbox(t_, slot_, 3, ready)) {
                slot_.errorCode = kErrNoAnswer;
                return false;
            }
            if (ready == 0) break;
            if (r2 < 1) return noAnswer();
        }
        return readDescriptorAddress(descriptorAddress);
    }

    // The descriptor's table (address at word, length at word + 1), at most the sectors given.
    bool readTable(uint32_t descriptorAddress, size_t word, uint32_t (*sectorsFor)(const FlashTableShape&, uint32_t),
                   const FlashTableShape& shape, std::vector<uint8_t>& table) {
        std::array<uint8_t, 512> descriptor{};
        if (!ReadControllerBlocks(t_, slot_, descriptorAddress, descriptor.data(), 1)) return false;
        // Word w of the descriptor is a little-endian address and word w + 1 its length; for word
        // 4 these are bytes 16 to 19 and 20 to 23.
        const uint32_t address = GetLe32(descriptor.data() + 4 * word);
        const uint32_t length = GetLe32(descriptor.data() + 4 * word + 4);
        // sectorsFor (EraseTableSectors or LaterBadMapSectors) turns the length into the number of
        // sectors to read.
        const uint32_t sectors = sectorsFor(shape, length);
        table.assign(size_t(sectors) * 512, 0);
        return ReadControllerBlocks(t_, slot_, address, table.data(), sectors);
    }

    void addLines(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) env_.lines.add(line);
    }

    bool listBadBlocks(uint32_t descriptorAddress) {
        const FlashTableShape shape = TableShapeOf(page_.geometry, page_.geometry.GroupNum);
        std::vector<uint8_t> later;
        // The later bad-block map comes from descriptor word 4 and is word-reversed like the early
        // map, so both maps are counted per group together.
        if (!readTable(descriptorAddress, 4, LaterBadMapSectors, shape, later)) return false;
        ReverseWords(later.data(), later.size());
        addLines(BadBlockLines(shape, CountBadGroups(shape, earlyMap_, later)));
        return true;
    }

    bool listEraseCounts(uint32_t descriptorAddress) {
        // Erase counts take their group count from the S block at kSBlockGroupNumber instead of
        // the geometry's GroupNum, and read their table from descriptor word 0.
        const FlashTableShape shape = TableShapeOf(page_.geometry, GetBe16(sBlock_.data() + kSBlockGroupNumber));
        std::vector<uint8_t> table;
        if (!readTable(descriptorAddress, 0, EraseTableSectors, shape, table)) return false;
        addLines(EraseCountLines(shape, table));
        return true;
    }

    ToolEnvironment& env_;
    ToolPageState& page_;
    PortSlot& slot_;
    Transport& t_;
    const TableKind kind_;
    const AnalysisTitles titles_;
    std::array<uint8_t, 1024> sBlock_{};  // word-reversed
    std::vector<uint8_t> header_;
    std::vector<uint8_t> earlyMap_;       // word-reversed
};

bool Analyse(ToolEnvironment& env, ToolPageState& page, TableKind kind) {
    env.lines.clear();
    const int port = CheckToolPort(env);
    if (port < 0) return false;
    PortSlot& slot = env.drives.slot(port);
    Transport& transport = env.drives.transport();

    ToolPreparationOptions options;
    options.title = "Erase Count";
    options.dramTitle = TitlesOf(kind).dram;
    options.writeRunningRamCodeStep = false;
    // A drive that opened but is not ready is closed with false; a drive that never opened needs
    // no close.
    const ToolPreparationResult prepared = PrepareTool(env, slot, port, options);
    if (!prepared.opened()) return false;
    if (!prepared.ready()) {
        CloseToolDrive(transport, slot, false);
        return false;
    }

    ToolGeometry geometry{page.geometry, page.paramBlock};
    bool listed = false;
    // The table is listed only when steps 2 to 9 of the geometry read succeed.
    if (ReadToolFlashGeometry(env, slot, geometry, GeometryReadScope::Steps2To9)) {
        listed = Analysis(env, page, slot, kind).run(prepared.ramCodeRunning);
    }
    // Runs whether or not the analysis succeeded: the running-RAM-code and read-setup step words
    // are written, then the drive is closed with true before the result is returned.
    WriteStepWord(transport, slot, kRunningRamCodeStep);
    WriteStepWord(transport, slot, kStepReadSetup);
    CloseToolDrive(transport, slot, true);
    return listed;
}

}  // namespace

bool AnalyseBadBlocks(ToolEnvironment& env, ToolPageState& page) { return Analyse(env, page, TableKind::BadBlocks); }

bool AnalyseEraseCounts(ToolEnvironment& env, ToolPageState& page) {
    return Analyse(env, page, TableKind::EraseCounts);
}

}  // namespace nalor
