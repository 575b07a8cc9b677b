// The "Basic Info" page's operations on a simulated drive formatted by a whole LLF run: the port
// checks, Flash Info, the SSD information report and the saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "OdbtToolRig.h"
#include "config/ConfigFile.h"
#include "llf/OdbtFiles.h"
#include "platform/Bytes.h"
#include "tools/GroupSaves.h"
#include "tools/OdbtToolFiles.h"
#include "tools/SsdInfoReport.h"
#include "transport/LinkFaults.h"

namespace nalor::odbttest {
namespace {

namespace fs = std::filesystem;

// Counts every match, overlapping ones included, because each search resumes one character after
// the last hit. For example, Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The rig's drive seen through another port choice.
class PortChoice final : public ToolDrives {
public:
    // Forwards presence, slots and transport to the rig and changes only the selected port. A test
    // can therefore try selections such as -1 or 4 against the rig's real one-port setup.
    PortChoice(OdbtRig& rig, int selected) : rig_(rig), selected_(selected) {}
    int selectedPort() const override { return selected_; }
    bool portPresent(int port) const override { return rig_.portPresent(port); }
    PortSlot& slot(int port) override { return rig_.slot(port); }
    Transport& transport() override { return rig_.transport(); }

private:
    OdbtRig& rig_;
    int selected_;
};

class PathSaves final : public ToolSaveChooser {
public:
    // Records every kind and title it is asked for, then answers with `path`. An empty `path` acts
    // as a cancelled dialog: the save returns false and shows no box, as the last save test
    // checks.
    std::optional<std::string> chooseSavePath(SaveKind kind, const std::string& title) override {
        kinds.push_back(kind);
        titles.push_back(title);
        return path;
    }
    std::optional<std::string> path;
    std::vector<SaveKind> kinds;
    std::vector<std::string> titles;
};

// Gives a ToolEnvironment equal to the rig's except that saves go through PathSaves.
struct SaveRig {
    explicit SaveRig(OdbtRig& r) : rig(r) {}
    OdbtRig& rig;
    PathSaves saves;
    // `rig` and `saves` are declared above `env`, so both already exist when `env` takes
    // references to them. Moving `env` higher would bind it to objects that are not yet
    // constructed.
    ToolEnvironment env{rig, rig.config, rig.station, rig.ui, rig.lines, rig.progress, saves, rig.clock};
};

// The defects an ODBT file of the run lists for a chip, as the report's lines give them.
std::vector<std::string> DefectLinesOfFile(const fs::path& file, uint32_t slot) {
    // Each chip's table sits `slot` times 1024 bytes into the file. A failed read is reported but
    // does not stop the test. Entries 1 through TableCount are printed exactly as the report
    // prints them; for example, a first word of 100 gives "        defect block_01 = 0x0064(100)".
    OdbtTable table{};
    EXPECT_EQ(ReadOdbtToolFile({file.string(), slot * 1024}, table), OdbtFileRead::Ok) << file;
    std::vector<std::string> lines;
    for (size_t i = 1; i <= TableCount(table); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "        defect block_%02d = 0x%04X(%d)\n", int(i),
                      unsigned(TableWord(table, i)), int(TableWord(table, i)));
        lines.push_back(line);
    }
    return lines;
}

// The report's defect lines after "BE%d, Chip%d, ODBT Block" of a chip.
std::vector<std::string> DefectLinesOfReport(const std::vector<std::string>& lines, int be, int chip) {
    // rfind(head, 0) == 0 is a prefix test. After each heading, the consecutive defect lines are
    // collected up to the first line that is not one. If a heading appeared twice, both runs would
    // be joined.
    const std::string head = "BE" + std::to_string(be) + ", Chip" + std::to_string(chip) + ", ODBT Block";
    std::vector<std::string> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(head, 0) != 0) continue;
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("        defect block_", 0) == 0; ++j)
            found.push_back(lines[j]);
    }
    return found;
}

// Searches every subfolder for a name such as ODBT_BE1_PKG2.bin. An empty path means no file was
// found, which callers assert against. The iterator throws if the ODBT folder itself is missing.
fs::path RunOdbtFile(const OdbtRig& rig, int be, uint32_t package) {
    const std::string name = "ODBT_BE" + std::to_string(be) + "_PKG" + std::to_string(package) + ".bin";
    for (const auto& entry : fs::recursive_directory_iterator(rig.folder / kOdbtFolderName))
        if (entry.path().filename() == name) return entry.path();
    return {};
}

// A whole LLF run that keeps its ODBT files (serial number asked for) below the rig's folder.
bool FormatKeepingOdbtFiles(OdbtRig& rig) {
    rig.config.askSerial = 1;
    // The same serial number is what the report must later print as "Serial number: TS0001".
    PutField(rig.config.portSerial[0], "TS0001");
    return rig.format();
}

TEST(BasicInfoSim, PortListAndPortChecks) {
    OdbtRig rig;
    // Only port 0 is present on the rig, and the text numbers ports from 1.
    ListAttachedPorts(rig.env);
    EXPECT_EQ(rig.lines.lines, std::vector<std::string>{"Port 1 is attached.\r\n"});

    // Both choices are out of range. The text adds one to the port number, so 4 is printed as
    // "Select port 5", while -1 gets the scan-again message.
    for (int port : {-1, 4}) {
        PortChoice drives(rig, port);
        ToolEnvironment env{drives, rig.config, rig.station, rig.ui, rig.lines, rig.progress, rig.saves, rig.clock};
        // Adding a stale line first shows that the action clears earlier lines: only the error
        // line may remain.
        rig.lines.add("left from before\n");
        EXPECT_FALSE(RunToolAction(env, rig.page, kActionSsdInfo));
        EXPECT_EQ(rig.lines.lines, std::vector<std::string>{port < 0 ? "Select port fail, please scan again.\r\n"
                                                                     : "Select port 5 is not available.\r\n"});
    }

    // Reports no port as present, so the list must fall back to its no-SSD line.
    class NoDrives final : public ToolDrives {
    public:
        explicit NoDrives(OdbtRig& rig) : rig_(rig) {}
        int selectedPort() const override { return -1; }
        bool portPresent(int) const override { return false; }
        PortSlot& slot(int port) override { return rig_.slot(port); }
        Transport& transport() override { return rig_.transport(); }
        OdbtRig& rig_;
    } none(rig);
    ToolEnvironment env{none, rig.config, rig.station, rig.ui, rig.lines, rig.progress, rig.saves, rig.clock};
    rig.lines.clear();
    ListAttachedPorts(env);
    EXPECT_EQ(rig.lines.lines, std::vector<std::string>{"No SSD is attached.\r\n"});
}

TEST(BasicInfoSim, SsdInfoAfterAWholeLlfRun) {
    OdbtRig rig;
    ASSERT_TRUE(FormatKeepingOdbtFiles(rig));
    // Read after the run, because the format is what sets the maximum LBA.
    const uint32_t maxLba = rig.station.report.snapshot().maxLba;
    rig.lines.clear();
    ASSERT_TRUE(rig.action(kActionSsdInfo)) << rig.lines.text();
    const std::string text = rig.lines.text();
    const std::vector<std::string>& lines = rig.lines.lines;

    EXPECT_EQ(lines[0], "=== Port 1 is attached === \n");
    EXPECT_EQ(lines[1], "Flash ID = 5A 3C 98 92 76 [DDP, 2CE per Package], SDR Flash\n");
    EXPECT_EQ(lines[2], "    BE=2, CE=4, Die=2, Word Mode, IO_bus = 8bits\n");
    // The ATA strings as the run wrote them (an odd-length model name gets a pad space).
    EXPECT_NE(text.find("        Model name: " + std::string(rig.config.model)), std::string::npos) << text;
    EXPECT_TRUE(rig.lines.has("        Firmware version: " + std::string(rig.config.firmVer) + "\n")) << text;
    EXPECT_TRUE(rig.lines.has("        Serial number: TS0001\n")) << text;
    // Widening to 64 bits keeps the byte total from overflowing. For example, maxLba 10,000,000
    // gives 5,120,000,000 bytes.
    EXPECT_NE(text.find("    Max LBA = " + std::to_string(maxLba) + ", Total bytes = " +
                        std::to_string(uint64_t(maxLba) * 512) + ","),
              std::string::npos)
        << text;
    EXPECT_TRUE(rig.lines.has("    Dram Ini file: Dram_Samsung_64MB\n")) << text;
    EXPECT_EQ(Count(text, "    Flash Ini file: "), 1u);
    // A plain run finds no new defects and uses no self-test configuration, so neither section may
    // appear.
    EXPECT_EQ(Count(text, "Original ODBT count"), 0u);
    EXPECT_EQ(Count(text, "Self Test Result"), 0u);
    EXPECT_TRUE(rig.ui.messages().empty());

    // Every chip's defects are those of the run's ODBT files.
    size_t chips = 0;
    for (int be = 0; be < rig.page.geometry.BENum; ++be) {
        // Visits twice the geometry's chip count per BE. Each visit adds one to `chips`, which the
        // check after the loop compares with the number of "ODBT Block" headings.
        for (int chip = 0; chip < 2 * rig.page.geometry.Chip; ++chip, ++chips) {
            EXPECT_NE(rig.page.geometry.OdbtBlock[size_t(be)][size_t(chip)], 0);
            // OdbtPlace maps a chip to the package file that holds its table and to the slot
            // inside that file.
            const OdbtFilePlace place = OdbtPlace(rig.page.geometry, uint32_t(chip));
            const fs::path file = RunOdbtFile(rig, be, place.package);
            ASSERT_FALSE(file.empty()) << "BE" << be << " chip " << chip;
            const std::vector<std::string> expected = DefectLinesOfFile(file, place.slot);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(DefectLinesOfReport(lines, be, chip), expected) << "BE" << be << " chip " << chip;
        }
    }
    EXPECT_EQ(Count(text, ", ODBT Block = 0x"), chips);
    // The step is read after the action, so it shows that the report closed the link with its
    // final step.
    EXPECT_EQ(CurrentLinkFaults().step, 0x27);  // the closing 0x64FF0127
}

TEST(BasicInfoSim, SelfTestBlockAfterASelfTestRun) {
    OdbtRig rig;
    NullTrace quiet;
    // Loading a configuration replaces the folder paths, so they are pointed back at the sample
    // folders, just as SimToolDrive's constructor does.
    ASSERT_EQ(LoadConfig(quiet, SampleFile("ConfigFile/QZ7150_SelfTest.cfg"), rig.config), 1);
    PutField(rig.config.llfPath, SampleFile("LLF"));
    PutField(rig.config.iniPath, SampleFile("Param"));
    PutField(rig.config.dramIniPath, SampleFile("Param"));
    ASSERT_TRUE(rig.format());
    ASSERT_TRUE(rig.action(kActionSsdInfo));
    const std::string text = rig.lines.text();
    EXPECT_NE(text.find("    === LLF for Self test mode = "), std::string::npos) << text;
    EXPECT_TRUE(rig.lines.has("Self Test Result at page 7\n")) << text;
    EXPECT_TRUE(rig.lines.has("    Result: Pass\n")) << text;
    EXPECT_NE(text.find("    Used Time = "), std::string::npos);
}

TEST(BasicInfoSim, NewDefectsAreExactlyTheInjectedBlocks) {
    // The three injected blocks must come back in this order, with their values 100, 5000 and 777
    // shown in hex and decimal.
    OdbtRig rig("rom-a,new-defect=0:0:100,new-defect=0:0:5000,new-defect=1:3:777");
    ASSERT_TRUE(rig.format());
    ASSERT_TRUE(rig.action(kActionSsdInfo));
    const std::string text = rig.lines.text();
    std::vector<std::string> found;
    for (const std::string& line : rig.lines.lines)
        if (line.find("New found defect block_") != std::string::npos) found.push_back(line);
    ASSERT_EQ(found.size(), 3u) << text;
    EXPECT_NE(found[0].find(" = 0x0064(100)\n"), std::string::npos) << found[0];
    EXPECT_NE(found[1].find(" = 0x1388(5000)\n"), std::string::npos) << found[1];
    EXPECT_NE(found[2].find(" = 0x0309(777)\n"), std::string::npos) << found[2];
    // The injections fall under two distinct leading pairs (0:0 and 1:3), and two count lines are
    // expected.
    EXPECT_EQ(Count(text, "Original ODBT count"), 2u);
}

TEST(BasicInfoSim, OdbtFaultsNoOdbtAndWrongContent) {
    // Each fault shows up differently: the missing one as a "No ODBT Block" line with a zero entry
    // in the geometry, the other as a WRONG box.
    OdbtRig rig("rom-a,odbt-missing=0:2,odbt-no-self=1:5");
    ASSERT_TRUE(FormatKeepingOdbtFiles(rig));
    ASSERT_TRUE(rig.action(kActionSsdInfo));
    EXPECT_TRUE(rig.lines.has("BE0, Chip2, No ODBT Block\n")) << rig.lines.text();
    EXPECT_EQ(rig.page.geometry.OdbtBlock[0][2], 0);
    const std::vector<RecordingUi::Message> boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "BE=1, Chip=5, ODBT Block = 0x206F(8303) content is WRONG.");
    EXPECT_EQ(boxes[0].caption, "ODBT Information");
    // Listed in full all the same: the run's table, which never held the block.
    const OdbtFilePlace place = OdbtPlace(rig.page.geometry, 5);
    EXPECT_EQ(DefectLinesOfReport(rig.lines.lines, 1, 5), DefectLinesOfFile(RunOdbtFile(rig, 1, place.package), place.slot));
}

TEST(BasicInfoSim, ShortReportAndNoSBlock) {
    OdbtRig rig("rom-a,sblock-search=none");
    ASSERT_TRUE(rig.format());
    // The slot is a copy with a handle of its own, which the test closes itself once both reports
    // are done.
    PortSlot slot = rig.slot(0);
    slot.deviceHandle = rig.backend.open(OdbtRig::kDevice).handle;
    rig.lines.clear();
    ASSERT_TRUE(SsdInfoReport(rig.env, rig.page, slot, ReportMode::Short));
    // The short form stops after four lines, the last of them blank.
    EXPECT_EQ(rig.lines.lines.size(), 4u);
    EXPECT_EQ(rig.lines.lines.back(), "\n");
    rig.lines.clear();
    ASSERT_TRUE(SsdInfoReport(rig.env, rig.page, slot, ReportMode::Full));
    EXPECT_EQ(rig.lines.lines[4], "No S Block.\n");
    EXPECT_EQ(rig.lines.lines[5], "\n");
    rig.backend.close(slot.deviceHandle);

    SaveRig save(rig);
    save.saves.path = (rig.folder / "group").string();
    // The page has no S block, so all three saves fail with the same single box. The chosen name
    // "group" would have become group.bin, and that file must not exist.
    for (auto* saveGroup : {&SaveSBlock, &SaveCodeGroup, &SaveParamGroup}) {
        EXPECT_FALSE(saveGroup(save.env, rig.page));
        const std::vector<RecordingUi::Message> boxes = rig.takeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Can not find S Block in this SSD.");
    }
    EXPECT_FALSE(fs::exists(rig.folder / "group.bin"));
}

TEST(BasicInfoSim, FailedActionsStillCloseWithTheFinalStep) {
    OdbtRig rig("rom-a,reset-fail=1:2");
    // The reset fault makes both actions fail, yet each must still end with link step 0x27.
    ASSERT_FALSE(rig.action(kActionFlashInfo));
    EXPECT_EQ(CurrentLinkFaults().step, 0x27);
    ASSERT_FALSE(rig.action(kActionSsdInfo));
    EXPECT_EQ(CurrentLinkFaults().step, 0x27);
    const std::vector<RecordingUi::Message> boxes = rig.takeBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Error code: 0x12 \n");
    EXPECT_EQ(boxes.back().caption, "ODBT Tool");
}

TEST(BasicInfoSim, FlashInfoListsEveryPositionAndTheGrid) {
    OdbtRig rig;
    ASSERT_TRUE(rig.action(kActionFlashInfo)) << rig.lines.text();
    const std::string text = rig.lines.text();
    EXPECT_TRUE(rig.lines.has("\r\nFlash ID from Ini file: 0x5A, 0x3C, 0x98, 0x92, 0x76\n")) << text;
    EXPECT_TRUE(rig.lines.has("\r\nPackage: DDP"));
    // The board is 4 CEs by 2 BEs by 2 channels, which gives the 16 positions counted below.
    EXPECT_TRUE(rig.lines.has("\r\nSSD Board Status (CE, BE, CH)    -> [04, 02, 02]\r\n"));
    EXPECT_EQ(Count(text, " IDs (BE-"), 16u);
    EXPECT_TRUE(rig.lines.has("    16 IDs (BE-01, CE-03, CH-01) -> 0x5A 0x3C 0x98 0x92 0x76 \r\n")) << text;
    EXPECT_EQ(Count(text, " [FSH] "), 16u);
    // The prefix "| [CE_0" matches the grid rows CE_00 through CE_07 only, so there are eight.
    EXPECT_EQ(Count(text, "| [CE_0"), 8u);
}

TEST(BasicInfoSim, FlashInfoWithoutAFlashIniFile) {
    OdbtRig rig;
    // With no ini path, the expected ID becomes all zeros and the package is unknown.
    rig.config.iniPath[0] = '\0';
    ASSERT_TRUE(rig.action(kActionFlashInfo)) << rig.lines.text();
    EXPECT_TRUE(rig.lines.has("\r\nFlash ID from Ini file: 0x00, 0x00, 0x00, 0x00, 0x00\n"));
    EXPECT_TRUE(rig.lines.has("\r\nPackage: Unknown"));
    // Against an all-zero expected ID every answering position is an invalid ID.
    EXPECT_EQ(Count(rig.lines.text(), " [ X ] "), 16u);
}

TEST(BasicInfoSim, SavesOfTheSBlockAndTheGroups) {
    OdbtRig rig;
    ASSERT_TRUE(rig.format());
    SaveRig save(rig);

    // Saving without an extension adds ".bin". The image is 1024 bytes, with the model name at
    // offset 404.
    save.saves.path = (rig.folder / "sblock").string();
    ASSERT_TRUE(SaveSBlock(save.env, rig.page));
    const std::string sBlock = testing::ReadBytes(rig.folder / "sblock.bin");
    ASSERT_EQ(sBlock.size(), 1024u);
    EXPECT_EQ(sBlock.substr(404, std::string(rig.config.model).size()), std::string(rig.config.model));

    // "code.grp" keeps its own extension. The rom-a drive's code group is 458 sectors of 512
    // bytes.
    save.saves.path = (rig.folder / "code.grp").string();
    ASSERT_TRUE(SaveCodeGroup(save.env, rig.page));
    EXPECT_EQ(fs::file_size(rig.folder / "code.grp"), 458u * 512);

    save.saves.path = (rig.folder / "param").string();
    ASSERT_TRUE(SaveParamGroup(save.env, rig.page));
    std::array<uint8_t, 1024> image{};
    std::copy(sBlock.begin(), sBlock.end(), image.begin());
    // The parameter group's expected size is worked out from the S block just saved, through the
    // same formula the save uses.
    EXPECT_EQ(fs::file_size(rig.folder / "param.bin"), size_t(*ParamGroupSectors(image)) * 512);
    EXPECT_TRUE(rig.ui.messages().empty());
    EXPECT_EQ(save.saves.titles, (std::vector<std::string>{"Save S Block contents", "Save Code Group contents",
                                                           "Save Para Group contents"}));

    // A folder that does not exist makes the save fail. The box's caption is the save's own title.
    save.saves.path = (rig.folder / "missing" / "x.bin").string();
    EXPECT_FALSE(SaveSBlock(save.env, rig.page));
    const std::vector<RecordingUi::Message> boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Can not save file: \n" + *save.saves.path + "\nPlease select another file.");
    EXPECT_EQ(boxes[0].caption, "Save S Block contents");

    save.saves.path.reset();
    EXPECT_FALSE(SaveCodeGroup(save.env, rig.page));
    EXPECT_TRUE(rig.takeBoxes().empty());
}

TEST(BasicInfoSim, CodeGroupOfTheRomBControllerIs266Sectors) {
    OdbtRig rig("rom-b");
    // A rom-b drive needs its own LLF file for the run to pass. Its code group is 266 sectors, and
    // "code" becomes code.bin.
    PutField(rig.config.llfFileName, "QZ7150_LLF_B.bin");
    ASSERT_TRUE(rig.format());
    SaveRig save(rig);
    save.saves.path = (rig.folder / "code").string();
    ASSERT_TRUE(SaveCodeGroup(save.env, rig.page)) << rig.lines.text();
    EXPECT_EQ(fs::file_size(rig.folder / "code.bin"), 266u * 512);
}

TEST(BasicInfoSim, RunHintAndEraseQuestion) {
    OdbtRig rig;
    // Function 0 is not a function: it only shows the hint box and returns false.
    EXPECT_FALSE(rig.function(0));
    std::vector<RecordingUi::Message> boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Select one of following functions from menu.\r\nThen press 'Run'.");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Information);

    // Answering No to the erase question ends the function with false, and nothing is written to
    // the lines.
    rig.ui.queueAnswer(MessageAnswer::No);
    EXPECT_FALSE(rig.function(6));
    boxes = rig.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Erase Type = Erase ODBT Only\n Are you sure ?");
    EXPECT_EQ(boxes[0].caption, "Erase Flash");
    EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(rig.lines.lines.empty());
}

}  // namespace
}  // namespace nalor::odbttest
