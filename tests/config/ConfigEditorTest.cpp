// The settings editor without widgets: opening rules, the checks before a save, the ECC
// threshold from a flash parameter file, the pattern list and the saves.
#include "config/ConfigEditor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/ConfigFile.h"
#include "config/ConfigTestTemp.h"
#include "platform/FixedText.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// Exercises ConfigEditor, the editing model behind the settings dialog, without widgets: a
// ProductionConfig goes in, its values become editable text fields and choices, and saveAndExit or
// saveAs checks them, shows refusals through the UI port and writes the station format file. Each
// test gets its own fresh folder, used as both the working and the configuration folder, a
// RecordingUi that keeps every message shown and can queue answers, and a ScriptedPicker that
// answers file requests. SampleConfig holds values the save checks accept, so a test changes only
// the fields it examines.
ProductionConfig SampleConfig() {
    ProductionConfig c;
    CopyField(c.model, "NALOR SSD");
    CopyField(c.firmVer, "FW1");
    CopyField(c.serial, "SN0001");
    c.eraseType = 0;
    c.buildOdbt = 2;
    c.loop = 1;
    c.defectLimit = 30;
    c.eccThreshold = 20;
    c.addDefect = 32;
    c.totalDefect = 32;
    c.llfLoadAddr = 0x28800;
    return c;
}

// A picker that answers every request with path and remembers the request.
struct ScriptedPicker {
    // Returned for every request; an empty answer acts as Cancel.
    std::string answer;
    // The most recent request, so a test can check its kind, start folder, filters and save flag.
    FileRequest last;
    int calls = 0;
    FilePicker picker() {
        // Captures this, so the picker must not outlive the ScriptedPicker it came from.
        return [this](const FileRequest& r) {
            last = r;
            ++calls;
            return answer;
        };
    }
};

class ConfigEditorTest : public ::testing::Test {
protected:
    // Each test's fixture gets its own fresh folder.
    fs::path dir = FreshTestFolder();
    RecordingUi ui;
    NullTrace trace;
    ScriptedPicker files;

    EditorContext Context(const std::string& selected = "main.cfg") const {
        EditorContext c;
        c.workingFolder = dir.string();
        c.configFolder = dir.string();
        // An empty name gives an empty selected path, which disables Save and Exit.
        c.selectedConfigPath = selected.empty() ? std::string() : (dir / selected).string();
        return c;
    }

    // A flash parameter file whose ECC selector (FLASH_CTRL5, word 68) and read-retry mode (top
    // byte of word 992) are given.
    std::string FlashFile(const std::string& name, uint32_t selectorWord, uint32_t retryMode) {
        // Writes FLASH_CTRL5 in hexadecimal and gulReadRetryMode in decimal.
        const fs::path path = dir / name;
        WriteBytes(path, "; test flash\nFLASH_CTRL5 = 0x" + ToHex(selectorWord) + "\ngulReadRetryMode = " +
                             std::to_string(retryMode) + "\n");
        return path.string();
    }
    static std::string ToHex(uint32_t v) {
        char text[16];
        // %X gives upper case hex without a prefix; the file text adds 0x.
        std::snprintf(text, sizeof text, "%X", v);
        return text;
    }
};

TEST_F(ConfigEditorTest, OpeningTurnsOutOfRangeChoicesIntoTheirDefaults) {
    struct Case {
        uint32_t erase, odbt, show, expectErase, expectOdbt, expectShow;
    };
    // Typed erase, ODBT and show values against what the editor opens them as: erase 7 and 3
    // become 0, ODBT 1, 0 and 4 become 2, show 5 and 2 become 0, while erase 1 and 2, ODBT 3 and
    // show 0 and 1 stay.
    for (const Case& k : {Case{7, 1, 5, 0, 2, 0}, Case{1, 3, 1, 1, 3, 1}, Case{2, 0, 0, 2, 2, 0},
                          Case{3, 4, 2, 0, 2, 0}}) {
        ProductionConfig c = SampleConfig();
        c.eraseType = k.erase;
        c.buildOdbt = k.odbt;
        c.showSerial = k.show;
        ConfigEditor e(c, Context());
        EXPECT_EQ(e.eraseType(), int(k.expectErase)) << k.erase;
        EXPECT_EQ(e.buildOdbt(), int(k.expectOdbt)) << k.odbt;
        EXPECT_EQ(e.hexSerial(), k.expectShow != 0) << k.show;
        // The defaults reach the saved file, not only the editor.
        ASSERT_EQ(e.saveAndExit(ui, trace).outcome, SaveOutcome::Saved);
        ProductionConfig back;
        // LoadConfig returns 1 when the file loads.
        ASSERT_EQ(LoadConfig(trace, (dir / "main.cfg").string(), back), 1);
        EXPECT_EQ(back.eraseType, k.expectErase);
        EXPECT_EQ(back.buildOdbt, k.expectOdbt);
        EXPECT_EQ(back.showSerial, k.expectShow);
    }
}

TEST_F(ConfigEditorTest, SelfTestOffGivesZeroLimitsTheirDefaultsAndSelfTestOnKeepsThem) {
    ProductionConfig c = SampleConfig();
    c.loop = 0;
    c.defectLimit = 0;
    c.eccThreshold = 0;
    c.addDefect = 7;
    c.totalDefect = 0x1234;
    // With self test off, a zero loop, defect limit and ECC threshold open as 1, 3.0 and 20, while
    // totalDefect 0x1234 shows in decimal as 4660.
    ConfigEditor off(c, Context());
    EXPECT_EQ(off.loop, "1");
    EXPECT_EQ(off.defectLimit, "3.0");
    EXPECT_EQ(off.eccThreshold, "20");
    EXPECT_EQ(off.addDefect, "7");
    EXPECT_EQ(off.totalDefect, "4660");
    EXPECT_FALSE(off.selfTest());

    c.testMode = 1;
    // With self test on (testMode 1) the zeros stay and the refusals list them in order: loop,
    // defect limit, ECC threshold.
    ConfigEditor on(c, Context());
    EXPECT_EQ(on.loop, "0");
    EXPECT_EQ(on.defectLimit, "0.0");
    const std::vector<Refusal> refused = on.refusals();
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0].field, EditorField::Loop);
    EXPECT_EQ(refused[1].field, EditorField::DefectLimit);
    EXPECT_EQ(refused[2].text, "Illegal input\n Self Test ECC threshold bit = 0");
}

TEST_F(ConfigEditorTest, SaveChecksRefuseOrStoreTheTypedValues) {
    struct Case {
        const char* name;
        std::string ConfigEditor::*field;
        const char* typed;
        EditorField refusedAt;  // None: accepted
        const char* message;    // the refusal, or ""
    };
    // The accepted ranges: defect limit from 0.1 to 9.99, shown with one decimal in the refusal
    // (0.05 as 0.1, text as 0.0); loop above 0, hex allowed; ECC threshold from 2 to 70; a serial
    // that is empty or ends in digits.
    const Case cases[] = {
        {"defect 0.05", &ConfigEditor::defectLimit, "0.05", EditorField::DefectLimit,
         "Illegal input\n Self Test defect limit = 0.1"},
        {"defect 10", &ConfigEditor::defectLimit, "10", EditorField::DefectLimit,
         "Illegal input\n Self Test defect limit = 10.0"},
        {"defect text", &ConfigEditor::defectLimit, "three", EditorField::DefectLimit,
         "Illegal input\n Self Test defect limit = 0.0"},
        {"defect 9.99", &ConfigEditor::defectLimit, "9.99", EditorField::None, ""},
        {"defect 0.1", &ConfigEditor::defectLimit, "0.1", EditorField::None, ""},
        {"loop 0", &ConfigEditor::loop, "0", EditorField::Loop, "Illegal input\n Self Test loop number = 0"},
        {"loop 0x10", &ConfigEditor::loop, "0x10", EditorField::None, ""},
        {"ecc 83", &ConfigEditor::eccThreshold, "83", EditorField::Ecc,
         "Illegal input\n Self Test ECC threshold bit = 83"},
        {"ecc 1", &ConfigEditor::eccThreshold, "1", EditorField::Ecc,
         "Illegal input\n Self Test ECC threshold bit = 1"},
        {"ecc 70", &ConfigEditor::eccThreshold, "70", EditorField::None, ""},
        {"ecc 2", &ConfigEditor::eccThreshold, "2", EditorField::None, ""},
        {"serial ABC", &ConfigEditor::serial, "ABC", EditorField::Serial,
         "Serial Number = ABC\n No digits at the tail."},
        {"serial empty", &ConfigEditor::serial, "", EditorField::None, ""},
        {"add defect 0x40", &ConfigEditor::addDefect, "0x40", EditorField::None, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(dir / "main.cfg");
        RecordingUi seen;
        ConfigEditor e(SampleConfig(), Context());
        // Writes the typed text into the field this case names through its member pointer.
        e.*k.field = k.typed;
        const SaveResult r = e.saveAndExit(seen, trace);
        if (k.refusedAt == EditorField::None) {
            EXPECT_EQ(r.outcome, SaveOutcome::Saved);
            EXPECT_TRUE(seen.messages().empty());
            continue;
        }
        EXPECT_EQ(r.outcome, SaveOutcome::Refused);
        EXPECT_FALSE(r.closes());
        EXPECT_EQ(r.field, k.refusedAt);
        EXPECT_FALSE(fs::exists(dir / "main.cfg"));
        EXPECT_EQ(e.*k.field, k.typed);  // the typed value stays
        ASSERT_EQ(seen.messages().size(), 1u);
        EXPECT_EQ(seen.messages()[0].text, k.message);
        EXPECT_EQ(seen.messages()[0].icon, MessageIcon::Exclamation);
        // Serial refusals use the ATA strings caption; every other check uses the self test
        // caption.
        EXPECT_EQ(seen.messages()[0].caption,
                  k.refusedAt == EditorField::Serial ? "ATA relative strings options" : "Self Test options");
    }

    ConfigEditor e(SampleConfig(), Context());
    e.defectLimit = "9.99";
    e.loop = "0x10";
    e.addDefect = "0x40";
    // 70000 does not fit the 16-bit field: it is stored as 70000 - 65536 = 4464.
    e.totalDefect = "70000";
    e.model = "NEW MODEL";
    ASSERT_EQ(e.saveAndExit(ui, trace).outcome, SaveOutcome::Saved);
    // The defect limit is kept in tenths: 9.99 becomes 99, the rest of the fraction dropped.
    EXPECT_EQ(e.copy().defectLimit, 99u);
    // 0x10 is read as hexadecimal 16.
    EXPECT_EQ(e.copy().loop, 16u);
    EXPECT_EQ(e.copy().addDefect, 0x40u);
    EXPECT_EQ(e.copy().totalDefect, uint16_t(70000));
    EXPECT_STREQ(e.copy().model, "NEW MODEL");
}

TEST_F(ConfigEditorTest, SortingBoardNeedsItsFileAndChecksRunInOrder) {
    ProductionConfig c = SampleConfig();
    c.testMode = 1;
    ConfigEditor e(c, Context());
    // Switching the sorting board on shows one reminder about its file and sets testMode to 3;
    // switching it off returns it to 1 here.
    e.setSorting(ui, true);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "Do not forget to select Sorting Flash Ini file.");
    EXPECT_EQ(ui.messages()[0].caption, "Use Sorting board");
    EXPECT_EQ(e.copy().testMode, 3u);
    e.serial = "ABC";
    e.loop = "0";
    // Refusals come in a fixed order: serial, then loop, then the missing sorting file.
    const std::vector<Refusal> all = e.refusals();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].field, EditorField::Serial);
    EXPECT_EQ(all[1].field, EditorField::Loop);
    EXPECT_EQ(all[2].field, EditorField::SortingFile);
    EXPECT_EQ(all[2].caption, "Self Test using Sorting board");

    files.answer = FlashFile("sort.ini", 0, 1);
    EXPECT_TRUE(e.chooseSortingIni(files.picker()));
    EXPECT_EQ(e.sortingIniText(), (dir / "sort.ini").string());
    e.setSorting(ui, false);
    EXPECT_EQ(e.copy().testMode, 1u);
}

TEST_F(ConfigEditorTest, EccThresholdComesFromTheFlashParameterFile) {
    struct Case {
        uint32_t selectorWord, retryMode, expected;
    };
    // Each case pairs a selector word and retry mode with the threshold the editor derives; 7 with
    // mode 1 gives 83, above the 70 a save accepts.
    for (const Case& k : {Case{7, 1, 83}, Case{0x107, 0, 41}, Case{0, 1, 16}, Case{3, 0, 20}, Case{6, 2, 70}}) {
        SCOPED_TRACE(k.selectorWord);
        files.answer = FlashFile("flash.ini", k.selectorWord, k.retryMode);
        ConfigEditor e(SampleConfig(), Context());
        ASSERT_TRUE(e.chooseFlashIni(files.picker()));
        EXPECT_EQ(e.eccThreshold, std::to_string(k.expected));
        EXPECT_EQ(files.last.kind, EditorFile::FlashIni);
        // The picker is asked for an ini file with these two filters.
        EXPECT_EQ(files.last.filters, (std::vector<std::string>{"Initial Files (*.ini)", "All Files (*.*)"}));
    }
    // 83 is refused until lowered to 70 or less.
    files.answer = FlashFile("flash.ini", 7, 1);
    ConfigEditor e(SampleConfig(), Context());
    ASSERT_TRUE(e.chooseFlashIni(files.picker()));
    EXPECT_EQ(e.saveAndExit(ui, trace).field, EditorField::Ecc);
    e.eccThreshold = "70";
    EXPECT_EQ(e.saveAndExit(ui, trace).outcome, SaveOutcome::Saved);
    EXPECT_EQ(e.copy().eccThreshold, 70u);

    // A file that cannot be parsed changes nothing; nor does the sorting board's missing file.
    WriteBytes(dir / "bad.ini", "NOT_A_KEYWORD = 1\n");
    files.answer = (dir / "bad.ini").string();
    ConfigEditor bad(SampleConfig(), Context());
    ASSERT_TRUE(bad.chooseFlashIni(files.picker()));
    // The threshold keeps SampleConfig's 20, yet the chosen path is still taken.
    EXPECT_EQ(bad.eccThreshold, "20");
    EXPECT_EQ(bad.flashIniText(), (dir / "bad.ini").string());
}

TEST_F(ConfigEditorTest, SelfTestSwitchedOnTakesTheThresholdOfTheConfiguredFile) {
    // Selector 5 with retry mode 1 gives 65 once self test is switched on.
    FlashFile("flash.ini", 5, 1);
    ProductionConfig c = SampleConfig();
    CopyField(c.iniPath, ".");  // relative: taken from the station folder
    CopyField(c.iniFileName, "flash.ini");
    ConfigEditor e(c, Context());
    // The shown path joins the stored folder and file name with a slash.
    EXPECT_EQ(e.flashIniText(), "./flash.ini");
    e.setSelfTest(true);
    EXPECT_EQ(e.eccThreshold, "65");
    e.clearFlashIni();
    EXPECT_EQ(e.flashIniText(), "");
}

TEST_F(ConfigEditorTest, FilePickersStartInTheFieldsFolderAndSplitTheChoice) {
    ProductionConfig c = SampleConfig();
    ConfigEditor e(c, Context());
    files.answer = "";
    // Cancel returns false and leaves the field empty.
    EXPECT_FALSE(e.chooseLlfFile(files.picker()));
    EXPECT_EQ(files.last.startFolder, dir.string());  // empty field: the working folder
    EXPECT_EQ(files.last.filters[0], "Bin (big-Endian) Files (*.bin.big)");
    EXPECT_EQ(e.llfFileText(), "");
    // The chosen path splits at its last separator into llfPath and llfFileName.
    files.answer = "/opt/code/LLF_A.bin.big";
    EXPECT_TRUE(e.chooseLlfFile(files.picker()));
    EXPECT_STREQ(e.copy().llfPath, "/opt/code");
    EXPECT_STREQ(e.copy().llfFileName, "LLF_A.bin.big");
    // The next pick starts in the folder now stored.
    EXPECT_FALSE(e.chooseLlfFile([](const FileRequest& r) {
        EXPECT_EQ(r.startFolder, "/opt/code");
        return std::string();
    }));
    EXPECT_STREQ(e.copy().llfFileName, "LLF_A.bin.big");  // Cancel changes nothing
}

TEST_F(ConfigEditorTest, PatternEightNeedsAFileOfAtLeastOneMegabyte) {
    // 1048575 bytes is one short of 1 MiB; 1048576 is exactly enough.
    WriteBytes(dir / "short.bin", std::string(1048575, 'x'));
    WriteBytes(dir / "enough.bin", std::string(1048576, 'x'));
    ConfigEditor e(SampleConfig(), Context());
    // Entry 7 of the provided list is pattern type 8: the type is the index plus one, as 4 gives 5
    // and 1 gives 2 below.
    e.selectProvided(7);
    EXPECT_EQ(std::string(e.providedDescription()), "Type 8: Load User defined test patterns from file");

    // Cancel on the question shown first stops before the file picker opens.
    ui.queueAnswer(MessageAnswer::Cancel);
    EXPECT_FALSE(e.addPattern(ui, files.picker()));
    EXPECT_EQ(files.calls, 0);

    files.answer = (dir / "short.bin").string();
    EXPECT_FALSE(e.addPattern(ui, files.picker()));
    EXPECT_EQ(ui.messages().back().text, "Selected Pattern file: \n " + files.answer +
                                             "\n Size = 1048575, is less than 1MB \n\nPlease select another file.");
    EXPECT_EQ(ui.messages().back().icon, MessageIcon::Information);
    files.answer = (dir / "missing.bin").string();
    EXPECT_FALSE(e.addPattern(ui, files.picker()));
    EXPECT_EQ(ui.messages().back().text,
              "Can not open pattern file: \n" + files.answer + "\nPlease select another file.");
    // Neither the short nor the missing file adds an entry.
    EXPECT_TRUE(e.patterns().empty());

    files.answer = (dir / "enough.bin").string();
    ASSERT_TRUE(e.addPattern(ui, files.picker()));
    EXPECT_EQ(e.patternFileLabel(), "Pattern File: " + files.answer);
    EXPECT_EQ(e.patternTexts(), (std::vector<std::string>{"8. User defined file (" + files.answer + ")"}));
    for (const auto& m : ui.messages()) EXPECT_EQ(m.caption, "Self Test Options");
    // A second pattern 8 reuses the file without asking.
    const size_t asked = ui.messages().size();
    ASSERT_TRUE(e.addPattern(ui, files.picker()));
    EXPECT_EQ(ui.messages().size(), asked);
    EXPECT_EQ(e.patterns(), (std::vector<uint8_t>{8, 8}));
}

TEST_F(ConfigEditorTest, PatternListInsertsAfterTheCurrentEntryAndMoves) {
    ProductionConfig c = SampleConfig();
    c.testPatterns[0] = 1;
    c.testPatterns[1] = 3;
    ConfigEditor e(c, Context());
    EXPECT_EQ(e.currentPattern(), 1);  // the last entry is selected on opening
    e.selectPattern(0);
    // Inserts after the selected entry and selects the new one: 1, 3 with entry 0 selected becomes
    // 1, 5, 3 with entry 1 selected.
    e.selectProvided(4);
    ASSERT_TRUE(e.addPattern(ui, files.picker()));
    EXPECT_EQ(e.patterns(), (std::vector<uint8_t>{1, 5, 3}));
    EXPECT_EQ(e.currentPattern(), 1);
    e.moveUp();
    EXPECT_EQ(e.patterns(), (std::vector<uint8_t>{5, 1, 3}));
    e.moveUp();  // at the top: nothing
    EXPECT_EQ(e.currentPattern(), 0);
    e.selectPattern(2);
    e.moveDown();  // at the bottom: nothing
    EXPECT_EQ(e.patterns(), (std::vector<uint8_t>{5, 1, 3}));
    e.removePattern();  // the last one: the new last is selected
    EXPECT_EQ(e.patterns(), (std::vector<uint8_t>{5, 1}));
    EXPECT_EQ(e.currentPattern(), 1);
    e.selectPattern(-1);
    e.selectProvided(1);
    ASSERT_TRUE(e.addPattern(ui, files.picker()));  // none selected: at the top
    EXPECT_EQ(e.patterns(), (std::vector<uint8_t>{2, 5, 1}));
    EXPECT_EQ(e.patternTexts()[0], "2. All 0");
    ASSERT_EQ(e.saveAndExit(ui, trace).outcome, SaveOutcome::Saved);
    // Slots after the last pattern are saved as 0.
    EXPECT_EQ(e.copy().testPatterns[2], 1);
    EXPECT_EQ(e.copy().testPatterns[3], 0);
}

TEST_F(ConfigEditorTest, PatternFileGoesWhenNoPatternEightIsLeft) {
    ProductionConfig c = SampleConfig();
    c.testPatterns[0] = 8;
    c.testPatterns[1] = 2;
    CopyField(c.patFile1, "/data/pattern.bin");
    {
        ConfigEditor e(c, Context());
        EXPECT_EQ(e.patternTexts()[0], "8. User defined file (/data/pattern.bin)");
        e.selectPattern(0);
        // Removing the only pattern 8 clears the pattern file, and the save writes PAT_FILE1 empty
        // with a CR LF line end.
        e.removePattern();
        EXPECT_EQ(e.currentPattern(), 0);
        ASSERT_EQ(e.saveAndExit(ui, trace).outcome, SaveOutcome::Saved);
        EXPECT_STREQ(e.copy().patFile1, "");
        EXPECT_EQ(ReadBytes(dir / "main.cfg").find("PAT_FILE1=\r\n") != std::string::npos, true);
    }
    ConfigEditor e(c, Context());
    // Clearing the whole list empties the pattern file label as well.
    e.removeAllPatterns();
    EXPECT_TRUE(e.patterns().empty());
    EXPECT_EQ(e.patternFileLabel(), "Pattern File: ");
}

TEST_F(ConfigEditorTest, MoreThan512PatternsAreRefused) {
    ConfigEditor e(SampleConfig(), Context());
    // 513 entries, one more than a save accepts.
    for (int i = 0; i < 513; ++i) ASSERT_TRUE(e.addPattern(ui, files.picker()));
    const SaveResult r = e.saveAndExit(ui, trace);
    EXPECT_EQ(r.outcome, SaveOutcome::Refused);
    EXPECT_EQ(r.field, EditorField::Patterns);
    EXPECT_EQ(ui.messages().back().text, "Select Patterns count = 513, too large!");
    EXPECT_EQ(ui.messages().back().caption, "Self Test Options");
    // Removing one leaves 512, which saves.
    e.removePattern();
    EXPECT_EQ(e.saveAndExit(ui, trace).outcome, SaveOutcome::Saved);
}

TEST_F(ConfigEditorTest, EraseAllWarns) {
    ConfigEditor e(SampleConfig(), Context());
    // Only erase type 1, which erases all blocks, warns; type 2 shows nothing.
    e.setEraseType(ui, 2);
    EXPECT_TRUE(ui.messages().empty());
    e.setEraseType(ui, 1);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text,
              "Be Careful!\n\nIt will erase ALL blocks in the flash,\nincluding the ODBT that may be built from Self "
              "Testing.");
    EXPECT_EQ(ui.messages()[0].caption, "Setting for Erase Type");
    EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Information);
}

TEST_F(ConfigEditorTest, SavedFileIsTheStationFormatAndLoadsBackTheSameRecord) {
    ProductionConfig c = SampleConfig();
    c.testMode = 1;
    c.testPatterns[0] = 4;
    c.testPatterns[1] = 7;
    ConfigEditor e(c, Context());
    e.setEraseType(ui, 2);
    e.setBuildOdbt(3);
    e.setAskSerial(true);
    e.setHexSerial(true);
    e.serial = "SN00AF";
    // Every choice set above survives the round trip: the file equals FormatConfig of the copy,
    // and loading it back formats the same.
    ASSERT_EQ(e.saveAndExit(ui, trace).outcome, SaveOutcome::Saved);
    EXPECT_TRUE(e.saved());
    // A plain save keeps the configuration folder.
    EXPECT_FALSE(e.folderChanged());
    EXPECT_EQ(ReadBytes(dir / "main.cfg"), FormatConfig(e.copy()));
    ProductionConfig back;
    ASSERT_EQ(LoadConfig(trace, (dir / "main.cfg").string(), back), 1);
    EXPECT_EQ(FormatConfig(back), FormatConfig(e.copy()));
    EXPECT_EQ(back.eraseType, 2u);
    EXPECT_EQ(back.buildOdbt, 3u);
    EXPECT_STREQ(back.serial, "SN00AF");
}

TEST_F(ConfigEditorTest, SaveAsReplacesTheExtensionAndMovesTheConfigurationFolder) {
    const fs::path other = dir / "other";
    fs::create_directories(other);
    ConfigEditor e(SampleConfig(), Context());
    files.answer = "";
    // Cancel leaves the editor and its folder as they were.
    EXPECT_EQ(e.saveAs(ui, trace, files.picker()).outcome, SaveOutcome::Cancelled);
    EXPECT_TRUE(files.last.save);
    EXPECT_EQ(files.last.startFolder, dir.string());
    EXPECT_EQ(files.last.filters, (std::vector<std::string>{"Config Files (*.cfg)"}));
    EXPECT_FALSE(e.folderChanged());

    // The .bin extension is replaced with .cfg, and the configuration folder follows the new file.
    files.answer = (other / "test.bin").string();
    const SaveResult r = e.saveAs(ui, trace, files.picker());
    EXPECT_EQ(r.outcome, SaveOutcome::Saved);
    EXPECT_TRUE(r.closes());
    EXPECT_TRUE(fs::exists(other / "test.cfg"));
    EXPECT_FALSE(fs::exists(other / "test.bin"));
    EXPECT_TRUE(e.folderChanged());
    EXPECT_EQ(e.context().configFolder, other.string());
    EXPECT_EQ(e.savedFileName(), "test.cfg");
    EXPECT_EQ(e.savedPath(), (other / "test.cfg").string());
}

TEST_F(ConfigEditorTest, WithoutASelectedFileOnlySaveAsSaves) {
    // With no selected file Save and Exit is disabled and refuses without a message; only saveAs
    // can write.
    ConfigEditor e(SampleConfig(), Context(""));
    EXPECT_FALSE(e.saveAndExitEnabled());
    EXPECT_EQ(e.saveAndExit(ui, trace).outcome, SaveOutcome::Refused);
    EXPECT_TRUE(ui.messages().empty());
    files.answer = (dir / "new.cfg").string();
    EXPECT_EQ(e.saveAs(ui, trace, files.picker()).outcome, SaveOutcome::Saved);
    EXPECT_TRUE(fs::exists(dir / "new.cfg"));
}

TEST_F(ConfigEditorTest, AFailedWriteIsShownAndClosesTheDialog) {
    // The selected file lies in a folder that does not exist, so the write fails; the result still
    // closes the dialog.
    ConfigEditor e(SampleConfig(), Context("missing-folder/main.cfg"));
    const SaveResult r = e.saveAndExit(ui, trace);
    EXPECT_EQ(r.outcome, SaveOutcome::SaveFailed);
    EXPECT_TRUE(r.closes());
    EXPECT_FALSE(e.saved());
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, "Save setting file Error!\n\rFile:" + (dir / "missing-folder/main.cfg").string());
    EXPECT_EQ(ui.messages()[0].caption, "Save Setting Error!");
    EXPECT_EQ(ui.messages()[0].icon, MessageIcon::Error);
}

TEST_F(ConfigEditorTest, ViewRulesFollowTheStationSettings) {
    EditorContext c = Context();
    // asic 2 with production info mode hides the DRAM row and the defect limit, shows the defect
    // counts and disables the serial fields even with askSerial set; asic 4 shows the DRAM row.
    c.asic = 2;
    c.productionInfoMode = true;
    ProductionConfig cfg = SampleConfig();
    cfg.askSerial = 1;
    ConfigEditor e(cfg, c);
    EXPECT_FALSE(e.dramRowVisible());
    EXPECT_FALSE(e.defectLimitVisible());
    EXPECT_TRUE(e.defectCountsVisible());
    EXPECT_FALSE(e.serialFieldsEnabled());
    c.asic = 4;
    EXPECT_TRUE(ConfigEditor(cfg, c).dramRowVisible());
    // PatternNumberOf reads the number before the dot of a list entry's text.
    EXPECT_EQ(PatternNumberOf("8. User defined file (x.bin)"), 8);
}

}  // namespace
}  // namespace nalor
