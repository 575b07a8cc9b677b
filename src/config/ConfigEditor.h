#pragma once
// The configuration settings editor without its widgets: a working copy of the loaded
// configuration, what every field shows, the edits an engineer makes (choices, texts, files,
// the self-test pattern list), the checks before a save and the save itself. The dialog is a
// view over this; nalor-cli config check runs the same checks on a file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ProductionConfig.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"

namespace nalor {

// What the editor needs to know about the station around it.
struct EditorContext {
    std::string workingFolder;       // the station folder; relative file fields are taken from it
    std::string configFolder;        // where Save As starts
    std::string selectedConfigPath;  // the main window's selected file, "" when none
    bool productionInfoMode = false; // UI_MODE
    uint8_t asic = 0;                // ASIC
};

// A file dialog the editor asks for. filters: "Description (*.ext)" entries, first shown first.
enum class EditorFile { LlfCode, FlashIni, DramIni, SortingIni, PatternFile, SaveAs };
struct FileRequest {
    EditorFile kind = EditorFile::LlfCode;
    std::vector<std::string> filters;
    std::string startFolder;
    bool save = false;  // a save dialog that asks before overwriting
};
// Returns the chosen full path, "" when cancelled.
using FilePicker = std::function<std::string(const FileRequest&)>;

// The fields a refused save points at, so that a view can put the focus back there.
enum class EditorField { None, Serial, Loop, DefectLimit, Ecc, SortingFile, Patterns };

struct Refusal {
    EditorField field = EditorField::None;
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::Exclamation;
};

enum class SaveOutcome {
    Refused,    // a check failed; the dialog stays open with the typed values
    Cancelled,  // Save As was cancelled; the dialog stays open
    Saved,      // written; the dialog closes
    SaveFailed, // the write failed and the operator was told; the dialog closes
};
struct SaveResult {
    SaveOutcome outcome = SaveOutcome::Refused;
    EditorField field = EditorField::None;  // for Refused
    bool closes() const { return outcome == SaveOutcome::Saved || outcome == SaveOutcome::SaveFailed; }
};

inline constexpr size_t kProvidedPatternCount = 8;
inline constexpr int kUserPatternType = 8;
inline constexpr uint64_t kMinPatternFileSize = 1048576;
inline constexpr size_t kMaxSelectedPatterns = 512;

// "1. Mix" ... "8. User defined file" (index 0..7), and the long text of pattern type 1..8.
const char* ProvidedPatternText(size_t index);
const char* PatternDescription(int type);
// The number before the first '.' of an entry's text.
int PatternNumberOf(std::string_view entryText);

// The read ECC threshold a flash parameter file gives: v = low three bits of the word at 68,
// 16/24/28/40/43/65/70/83 for v = 0..7, halved when the top byte of the word at 992 is 0.
// False when the file cannot be read or parsed.
bool EccThresholdFromFlashFile(const std::string& path, uint32_t& threshold);

inline constexpr const char* kEraseAllWarning =
    "Be Careful!\n\nIt will erase ALL blocks in the flash,\nincluding the ODBT that may be built from Self Testing.";
inline constexpr const char* kEraseTypeCaption = "Setting for Erase Type";
inline constexpr const char* kSelfTestOptionsCaption = "Self Test Options";
inline constexpr const char* kSelfTestChecksCaption = "Self Test options";
inline constexpr const char* kUseSortingCaption = "Use Sorting board";
inline constexpr const char* kSaveErrorCaption = "Save Setting Error!";

class ConfigEditor {
public:
    // Takes the copy and applies the opening rules: choices outside their range, and with
    // self-test mode off a zero LOOP, DEFECT_LIMIT and ECC_THRESHOLD replaced by 1, 30 and 20.
    ConfigEditor(const ProductionConfig& loaded, EditorContext context);

    // The working copy as the checks last left it (the fields' texts are taken in on a save).
    const ProductionConfig& copy() const { return copy_; }
    const EditorContext& context() const { return context_; }

    // Choices. setEraseType(1) warns about Erase All through ui; other values than 0-2 are 0.
    int eraseType() const { return int(copy_.eraseType); }
    void setEraseType(UiPort& ui, int type);
    int buildOdbt() const { return int(copy_.buildOdbt); }  // 2 or 3
    void setBuildOdbt(int method);
    bool askSerial() const { return copy_.askSerial != 0; }
    void setAskSerial(bool on) { copy_.askSerial = on ? 1 : 0; }
    bool incSerial() const { return copy_.incSerial != 0; }
    void setIncSerial(bool on) { copy_.incSerial = on ? 1 : 0; }
    bool hexSerial() const { return copy_.showSerial != 0; }
    void setHexSerial(bool on) { copy_.showSerial = on ? 1 : 0; }
    bool selfTest() const { return (copy_.testMode & 1) != 0; }
    void setSelfTest(bool on);
    bool sorting() const { return (copy_.testMode & 2) != 0; }
    void setSorting(UiPort& ui, bool on);

    // The typed fields, as text; they are read and checked on a save.
    std::string model, firmVer, serial, loop, defectLimit, eccThreshold, addDefect, totalDefect;

    // The path boxes: folder and name joined, "" unless both are set.
    std::string llfFileText() const;
    std::string flashIniText() const;
    std::string dramIniText() const;
    std::string sortingIniText() const;
    std::string patternFileLabel() const;  // "Pattern File: %s"

    // The file buttons: ask picker for a file and take the one chosen. False when cancelled.
    // Choosing a flash file (sorting off) or a sorting file (self test and sorting on) also
    // takes the ECC threshold from it.
    bool chooseLlfFile(const FilePicker& picker);
    bool chooseFlashIni(const FilePicker& picker);
    bool chooseDramIni(const FilePicker& picker);
    bool chooseSortingIni(const FilePicker& picker);
    void clearFlashIni();
    void clearDramIni();

    // What the view shows and enables.
    bool serialFieldsEnabled() const { return !askSerial(); }
    bool dramRowVisible() const { return context_.asic < 1 || context_.asic > 3; }
    bool defectLimitVisible() const { return !context_.productionInfoMode; }
    bool defectCountsVisible() const { return context_.productionInfoMode; }  // extra and total limits
    bool saveAndExitEnabled() const { return !context_.selectedConfigPath.empty(); }

    // The pattern lists. The provided list's selection picks what "Add ->" adds.
    size_t providedSelection() const { return provided_; }
    void selectProvided(size_t index);
    const char* providedDescription() const { return PatternDescription(int(provided_) + 1); }
    const std::vector<uint8_t>& patterns() const { return patterns_; }
    std::vector<std::string> patternTexts() const;
    int currentPattern() const { return current_; }  // -1 when none
    void selectPattern(int index);
    // Pattern 8 the first time asks (OK/Cancel), picks the file and refuses one that cannot be
    // opened or is under 1 MB. False when nothing was added.
    bool addPattern(UiPort& ui, const FilePicker& picker);
    void removePattern();
    void removeAllPatterns();
    void moveUp();
    void moveDown();

    // Every refusal the save checks would give, in their order (the pattern count last); the
    // dialog stops at the first, nalor-cli config check prints them all.
    std::vector<Refusal> refusals() const;

    // "Save and Exit": checks, collects the patterns and writes the selected file.
    SaveResult saveAndExit(UiPort& ui, TraceSink& trace);
    // "Save As": checks, collects the patterns, asks for the file (its extension becomes
    // ".cfg"), makes its folder the configuration folder and writes it.
    SaveResult saveAs(UiPort& ui, TraceSink& trace, const FilePicker& picker);

    // After a save: whether the file was written, where, and whether the configuration folder
    // (and name) changed with Save As.
    bool saved() const { return saved_; }
    bool folderChanged() const { return folderChanged_; }
    const std::string& savedPath() const { return context_.selectedConfigPath; }
    std::string savedFileName() const;

private:
    bool check(UiPort& ui, SaveResult& result);
    SaveResult write(UiPort& ui, TraceSink& trace);
    std::string startFolder(std::string_view folderField) const;
    bool pick(const FilePicker& picker, EditorFile kind, std::vector<std::string> filters,
              std::string_view folderField, std::string& folder, std::string& name) const;
    void takeEccFromParams();

    ProductionConfig copy_;
    EditorContext context_;
    size_t provided_ = 0;
    std::vector<uint8_t> patterns_;
    int current_ = -1;
    bool saved_ = false;
    bool folderChanged_ = false;
};

}  // namespace nalor
