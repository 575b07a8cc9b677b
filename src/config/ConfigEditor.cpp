/*
 * Edits a copy of a loaded production config. The constructor clamps the enumerated fields, fills
 * defaults when self test is off, and turns numbers into the text fields the dialog edits. The
 * pattern list and its selection are kept apart from the copy. Choosing a flash or sorting ini, or
 * switching self test or sorting, can reload the ECC threshold from the flash parameter file.
 * Saving runs check first: it refuses on the first failing rule and only then writes the texts and
 * patterns into the copy, which write stores through SaveConfig.
 */
#include "config/ConfigEditor.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "config/ConfigFile.h"
#include "config/GeometryList.h"
#include "config/ParamBlock.h"
#include "config/ParamFile.h"
#include "config/SerialNumbers.h"
#include "platform/FixedText.h"
#include "platform/PathJoin.h"

namespace nalor {
namespace fs = std::filesystem;

namespace {

// The number before each dot is the pattern type that PatternNumberOf reads, so entries must stay
// in type order, matching kDescriptions.
constexpr const char* kProvided[kProvidedPatternCount] = {
    "1. Mix",       "2. All 0",     "3. All 0xFF", "4. 0x5A5A55AA",
    "5. Ascendant", "6. Descendant", "7. Grey Code", "8. User defined file"};

constexpr const char* kDescriptions[kProvidedPatternCount] = {
    "Type 1: Mix data, it contains all types data including random",
    "Type 2: All test patterns are 0",
    "Type 3: All test patterns are 0xFF",
    "Type 4: All test patterns are 0x5A5A55AA",
    "Type 5: Test patterns are 0, 4, 8,...",
    "Type 6: Test patterns are 0xFFFFFFFF, 0xFFFFFFFB, 0xFFFFFFF7,...",
    "Type 7: Grey Code",
    "Type 8: Load User defined test patterns from file"};

// Indexed by the low three bits of the parameter word at offset 68.
constexpr uint32_t kEccBySelector[8] = {16, 24, 28, 40, 43, 65, 70, 83};
constexpr const char* kAllFiles = "All Files (*.*)";
constexpr const char* kIniFiles = "Initial Files (*.ini)";

// vsnprintf cuts text longer than 1023 characters.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Keeps at most N - 1 characters so the fixed field keeps room for its terminator; longer text is
// cut silently.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
    CopyField(field, text.substr(0, N - 1));
}

// Gives a path only when both parts are set; if either is empty, the result is an empty string.
template <size_t N>
std::string BothOrNothing(const char (&folder)[N], const char (&name)[N]) {
    const std::string f = FieldText(folder), n = FieldText(name);
    return f.empty() || n.empty() ? std::string() : JoinPath(f, n);
}

// The defect limit as typed, in percent (0 for text that is not a number, as atof gives).
double PercentOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

// An index out of range gives an empty string rather than failing.
const char* ProvidedPatternText(size_t index) { return index < kProvidedPatternCount ? kProvided[index] : ""; }

// Types count from 1, so type 1 is kDescriptions[0].
const char* PatternDescription(int type) {
    return type >= 1 && type <= int(kProvidedPatternCount) ? kDescriptions[type - 1] : "";
}

// Parses the text before the first dot, so "8. User defined file" gives 8. Text without a dot is
// parsed whole, and atoi gives 0 for text that is not a number.
int PatternNumberOf(std::string_view entryText) {
    return std::atoi(std::string(entryText.substr(0, entryText.find('.'))).c_str());
}

bool EccThresholdFromFlashFile(const std::string& path, uint32_t& threshold) {
    ParamBlock image;
    GeometryList geometry;
    // On a read failure threshold is left untouched.
    if (!ReadFlashParamFile(path, image, geometry).ok()) return false;
    // The controller's view of the block: each 32-bit word little-endian.
    image.reverseWords();
    auto word = [&image](size_t offset) {
        const uint8_t* b = image.bytes.data() + offset;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    // Example: low bits 3 select 40, which halves to 20 when the top byte of the word at offset
    // 992 is 0. The division is integer, so 43 halves to 21.
    threshold = kEccBySelector[word(68) & 7];
    if ((word(992) >> 24) == 0) threshold /= 2;
    return true;
}

ConfigEditor::ConfigEditor(const ProductionConfig& loaded, EditorContext context)
    : copy_(loaded), context_(std::move(context)) {
    // Out-of-range values reset: erase type to 0, ODBT method to 2, show-serial to 0.
    if (copy_.eraseType > 2) copy_.eraseType = 0;
    if (copy_.buildOdbt != 2 && copy_.buildOdbt != 3) copy_.buildOdbt = 2;
    if (copy_.showSerial > 1) copy_.showSerial = 0;
    // Zero loop, defect limit and ECC get defaults only when self test is off; in self-test mode
    // zeros stay and refusals later rejects them.
    if (!selfTest()) {
        if (copy_.loop == 0) copy_.loop = 1;
        if (copy_.defectLimit == 0) copy_.defectLimit = 30;
        if (copy_.eccThreshold == 0) copy_.eccThreshold = 20;
    }
    model = FieldText(copy_.model);
    firmVer = FieldText(copy_.firmVer);
    serial = FieldText(copy_.serial);
    loop = Format("%d", int(copy_.loop));
    // The defect limit is stored in tenths of a percent, so 30 shows as "3.0".
    defectLimit = Format("%.1f", double(copy_.defectLimit) / 10.0);
    eccThreshold = Format("%d", int(copy_.eccThreshold));
    addDefect = Format("%d", int(copy_.addDefect));
    totalDefect = Format("%d", int(copy_.totalDefect));
    for (uint8_t p : copy_.testPatterns) {
        // The stored pattern list ends at its first zero byte.
        if (p == 0) break;
        patterns_.push_back(p);
    }
    // The selection starts on the last pattern, or -1 when there is none.
    current_ = patterns_.empty() ? -1 : int(patterns_.size()) - 1;
}

void ConfigEditor::setEraseType(UiPort& ui, int type) {
    // Any type outside 0 to 2 becomes 0; only type 1 shows the warning.
    copy_.eraseType = type >= 0 && type <= 2 ? uint32_t(type) : 0;
    if (copy_.eraseType == 1) ui.messageBox(kEraseAllWarning, kEraseTypeCaption, MessageIcon::Information);
}

// Any method other than 3 becomes 2.
void ConfigEditor::setBuildOdbt(int method) { copy_.buildOdbt = method == 3 ? 3 : 2; }

void ConfigEditor::setSelfTest(bool on) {
    // Bit 0 of testMode is self test. Turning it on reloads the ECC threshold; turning it off
    // keeps the current one.
    copy_.testMode = on ? (copy_.testMode | 1) : (copy_.testMode & ~1u);
    if (on) takeEccFromParams();
}

void ConfigEditor::setSorting(UiPort& ui, bool on) {
    // Bit 1 is sorting. The reminder shows only when sorting is turned on without a sorting ini,
    // and the ECC threshold is reloaded either way, because the parameter source moves between the
    // flash and sorting files.
    if (on) {
        copy_.testMode |= 2;
        if (copy_.sortIniPath[0] == '\0' || copy_.sortIniFileName[0] == '\0')
            ui.messageBox("Do not forget to select Sorting Flash Ini file.", kUseSortingCaption,
                          MessageIcon::Information);
    } else {
        copy_.testMode &= ~2u;
    }
    takeEccFromParams();
}

void ConfigEditor::takeEccFromParams() {
    const std::string path =
        FlashParamPath(sorting() ? FlashParamSource::Sorting : FlashParamSource::Flash, copy_, context_.workingFolder);
    uint32_t threshold = 0;
    // When the file cannot be read, both the number and its text stay as they were.
    if (!EccThresholdFromFlashFile(path, threshold)) return;
    copy_.eccThreshold = threshold;
    eccThreshold = Format("%d", int(threshold));
}

std::string ConfigEditor::llfFileText() const { return BothOrNothing(copy_.llfPath, copy_.llfFileName); }
std::string ConfigEditor::flashIniText() const { return BothOrNothing(copy_.iniPath, copy_.iniFileName); }
std::string ConfigEditor::dramIniText() const { return BothOrNothing(copy_.dramIniPath, copy_.dramIniFileName); }
std::string ConfigEditor::sortingIniText() const {
    return BothOrNothing(copy_.sortIniPath, copy_.sortIniFileName);
}
std::string ConfigEditor::patternFileLabel() const { return "Pattern File: " + FieldText(copy_.patFile1); }

std::string ConfigEditor::startFolder(std::string_view folderField) const {
    // An empty folder field starts at the working folder; any other folder is resolved against it.
    if (folderField.empty()) return context_.workingFolder;
    return ResolvePath(context_.workingFolder, folderField);
}

bool ConfigEditor::pick(const FilePicker& picker, EditorFile kind, std::vector<std::string> filters,
                        std::string_view folderField, std::string& folder, std::string& name) const {
    // "All Files" is always the last filter. The answer is false on cancel (an empty choice), on
    // an empty file name, or when the folder or name would not fit a kPathSize field with its
    // terminator.
    filters.push_back(kAllFiles);
    const std::string chosen = picker(FileRequest{kind, std::move(filters), startFolder(folderField), false});
    if (chosen.empty()) return false;
    const fs::path path(chosen);
    folder = path.parent_path().string();
    name = path.filename().string();
    return !name.empty() && folder.size() < kPathSize && name.size() < kPathSize;
}

bool ConfigEditor::chooseLlfFile(const FilePicker& picker) {
    std::string folder, name;
    if (!pick(picker, EditorFile::LlfCode, {"Bin (big-Endian) Files (*.bin.big)"}, FieldText(copy_.llfPath), folder,
              name))
        return false;
    SetField(copy_.llfPath, folder);
    SetField(copy_.llfFileName, name);
    return true;
}

bool ConfigEditor::chooseFlashIni(const FilePicker& picker) {
    std::string folder, name;
    if (!pick(picker, EditorFile::FlashIni, {kIniFiles}, FieldText(copy_.iniPath), folder, name)) return false;
    SetField(copy_.iniPath, folder);
    SetField(copy_.iniFileName, name);
    // A flash ini feeds the ECC threshold only when sorting is off; with sorting on, the sorting
    // file is the source.
    if (!sorting()) takeEccFromParams();
    return true;
}

bool ConfigEditor::chooseDramIni(const FilePicker& picker) {
    std::string folder, name;
    if (!pick(picker, EditorFile::DramIni, {kIniFiles}, FieldText(copy_.dramIniPath), folder, name)) return false;
    SetField(copy_.dramIniPath, folder);
    SetField(copy_.dramIniFileName, name);
    return true;
}

bool ConfigEditor::chooseSortingIni(const FilePicker& picker) {
    std::string folder, name;
    if (!pick(picker, EditorFile::SortingIni, {kIniFiles}, FieldText(copy_.sortIniPath), folder, name)) return false;
    SetField(copy_.sortIniPath, folder);
    SetField(copy_.sortIniFileName, name);
    // A sorting ini reloads the ECC threshold only when self test and sorting are both on.
    if (selfTest() && sorting()) takeEccFromParams();
    return true;
}

// Clearing leaves the ECC threshold as it is.
void ConfigEditor::clearFlashIni() {
    copy_.iniPath[0] = '\0';
    copy_.iniFileName[0] = '\0';
}

void ConfigEditor::clearDramIni() {
    copy_.dramIniPath[0] = '\0';
    copy_.dramIniFileName[0] = '\0';
}

void ConfigEditor::selectProvided(size_t index) {
    if (index < kProvidedPatternCount) provided_ = index;
}

std::vector<std::string> ConfigEditor::patternTexts() const {
    std::vector<std::string> texts;
    texts.reserve(patterns_.size());
    for (uint8_t p : patterns_) {
        // A type outside 1 to 8 shows as its number with a dot; type 8 also shows its pattern
        // file.
        std::string text = p >= 1 && p <= kProvidedPatternCount ? kProvided[p - 1] : Format("%d.", int(p));
        if (p == kUserPatternType) text += " (" + FieldText(copy_.patFile1) + ")";
        texts.push_back(std::move(text));
    }
    return texts;
}

void ConfigEditor::selectPattern(int index) {
    current_ = index >= 0 && size_t(index) < patterns_.size() ? index : -1;
}

bool ConfigEditor::addPattern(UiPort& ui, const FilePicker& picker) {
    const int type = PatternNumberOf(kProvided[provided_]);
    const bool haveUserFile =
        std::find(patterns_.begin(), patterns_.end(), uint8_t(kUserPatternType)) != patterns_.end();
    // A file is asked for only when the list has no type 8 yet; a second type 8 reuses patFile1.
    // The checks run in order: the file opens, its size is at least kMinPatternFileSize, then its
    // path fits kPathSize.
    if (type == kUserPatternType && !haveUserFile) {
        if (ui.messageBox("Select test pattern as User defined file\n Please select a input file which size is "
                          "bigger than 1MB",
                          kSelfTestOptionsCaption, MessageIcon::Question,
                          MessageButtons::OkCancel) != MessageAnswer::Ok)
            return false;
        const std::string folder = fs::path(FieldText(copy_.patFile1)).parent_path().string();
        const std::string chosen =
            picker(FileRequest{EditorFile::PatternFile, {kAllFiles}, startFolder(folder), false});
        if (chosen.empty()) return false;
        std::error_code ec;
        std::ifstream in(chosen, std::ios::binary);
        const uintmax_t size = fs::file_size(chosen, ec);
        // ec is tested before is_directory runs and reuses it, so a file_size error is still
        // caught.
        if (!in || ec || fs::is_directory(chosen, ec)) {
            ui.messageBox("Can not open pattern file: \n" + chosen + "\nPlease select another file.",
                          kSelfTestOptionsCaption, MessageIcon::Exclamation);
            return false;
        }
        if (size < kMinPatternFileSize) {
            ui.messageBox(Format("Selected Pattern file: \n %s\n Size = %ld, is less than 1MB \n\nPlease select "
                                 "another file.",
                                 chosen.c_str(), long(size)),
                          kSelfTestOptionsCaption, MessageIcon::Information);
            return false;
        }
        if (chosen.size() >= kPathSize) {
            ui.messageBox("Can not open pattern file: \n" + chosen + "\nPlease select another file.",
                          kSelfTestOptionsCaption, MessageIcon::Exclamation);
            return false;
        }
        SetField(copy_.patFile1, chosen);
    }
    // Inserts after the selection, or at the front when nothing is selected, and selects the new
    // entry: with [1,2] and current 0, adding 3 gives [1,3,2] with current 1.
    const size_t at = current_ < 0 ? 0 : size_t(current_) + 1;
    patterns_.insert(patterns_.begin() + std::ptrdiff_t(at), uint8_t(type));
    current_ = int(at);
    return true;
}

void ConfigEditor::removePattern() {
    if (current_ < 0) return;
    // The selection keeps its index, which now holds the next pattern, or moves to the new last
    // entry when the removed one was last.
    patterns_.erase(patterns_.begin() + current_);
    if (patterns_.empty())
        current_ = -1;
    else if (size_t(current_) >= patterns_.size())
        current_ = int(patterns_.size()) - 1;
}

void ConfigEditor::removeAllPatterns() {
    patterns_.clear();
    current_ = -1;
    // The pattern file is dropped with the list.
    copy_.patFile1[0] = '\0';
}

void ConfigEditor::moveUp() {
    if (current_ <= 0) return;
    // The selection moves with its pattern.
    std::swap(patterns_[size_t(current_)], patterns_[size_t(current_) - 1]);
    --current_;
}

void ConfigEditor::moveDown() {
    // Does nothing with no selection or when the last entry is selected.
    if (current_ < 0 || size_t(current_) + 1 >= patterns_.size()) return;
    std::swap(patterns_[size_t(current_)], patterns_[size_t(current_) + 1]);
    ++current_;
}

std::vector<Refusal> ConfigEditor::refusals() const {
    // Every rule is checked and gathered in this order, and check shows only the first. The edited
    // texts are checked, not the copy, so unsaved edits count.
    std::vector<Refusal> out;
    const std::string base = serial.substr(0, kSerialSize - 1);
    // A non-empty base serial, cut to fit its field, is refused when SerialNumPart finds nothing
    // in it, which the message calls no digits at the tail.
    if (!base.empty() && SerialNumPart(base, hexSerial()).empty())
        out.push_back({EditorField::Serial, "Serial Number = " + base + "\n No digits at the tail.", kBaseSerialCaption,
                       kBaseSerialIcon});
    const uint32_t loops = ParseNumber(loop);
    // A count that reads negative as int32 (2^31 or more) is refused, as is zero.
    if (loops == 0 || int32_t(loops) < 0)
        out.push_back({EditorField::Loop, Format("Illegal input\n Self Test loop number = %d", int(loops)),
                       kSelfTestChecksCaption, MessageIcon::Exclamation});
    const double limit = PercentOf(defectLimit);
    // Written as a negation, so a NaN from strtod is refused too; the allowed range is 0.1 up to,
    // but not including, 10.
    if (!(limit >= 0.1 && limit < 10.0))
        out.push_back({EditorField::DefectLimit, Format("Illegal input\n Self Test defect limit = %.1f", limit),
                       kSelfTestChecksCaption, MessageIcon::Exclamation});
    const uint32_t ecc = ParseNumber(eccThreshold);
    if (ecc < 2 || ecc > 70)
        out.push_back({EditorField::Ecc, Format("Illegal input\n Self Test ECC threshold bit = %d", int(ecc)),
                       kSelfTestChecksCaption, MessageIcon::Exclamation});
    // testMode 3 has both the self-test and the sorting bits set.
    if (copy_.testMode == 3 && (copy_.sortIniPath[0] == '\0' || copy_.sortIniFileName[0] == '\0'))
        out.push_back({EditorField::SortingFile,
                       "Self Test using sorting board, \nbut forget to select Sorting Flash ini. \n\nPlease input "
                       "Sorting Flash Ini.",
                       "Self Test using Sorting board", MessageIcon::Exclamation});
    if (patterns_.size() > kMaxSelectedPatterns)
        out.push_back({EditorField::Patterns, Format("Select Patterns count = %d, too large!", int(patterns_.size())),
                       kSelfTestOptionsCaption, MessageIcon::Exclamation});
    return out;
}

bool ConfigEditor::check(UiPort& ui, SaveResult& result) {
    // On a refusal nothing is written into the copy, and result names the field of the first
    // refusal; on success result is left as it was.
    const std::vector<Refusal> refused = refusals();
    if (!refused.empty()) {
        const Refusal& first = refused.front();
        ui.messageBox(first.text, first.caption, first.icon);
        result = {SaveOutcome::Refused, first.field};
        return false;
    }
    SetField(copy_.model, model);
    SetField(copy_.firmVer, firmVer);
    SetField(copy_.serial, serial);
    copy_.loop = ParseNumber(loop);
    // Percent becomes tenths, truncated: "2.55" gives 25.
    copy_.defectLimit = uint32_t(PercentOf(defectLimit) * 10.0);
    copy_.addDefect = ParseNumber(addDefect);
    // Only the low 16 bits of the total defect count are kept.
    copy_.totalDefect = uint16_t(ParseNumber(totalDefect));
    copy_.eccThreshold = ParseNumber(eccThreshold);
    // The pattern bytes follow the list; without a pattern 8 the pattern file goes.
    copy_.testPatterns.fill(0);
    // Relies on refusals having kept the list within kMaxSelectedPatterns.
    std::copy(patterns_.begin(), patterns_.end(), copy_.testPatterns.begin());
    if (std::find(patterns_.begin(), patterns_.end(), uint8_t(kUserPatternType)) == patterns_.end())
        copy_.patFile1[0] = '\0';
    return true;
}

SaveResult ConfigEditor::write(UiPort& ui, TraceSink& trace) {
    const std::string& path = context_.selectedConfigPath;
    // Only a return of exactly 1 counts as saved, and only then is saved_ set.
    if (SaveConfig(trace, path, copy_) == 1) {
        saved_ = true;
        return {SaveOutcome::Saved, EditorField::None};
    }
    ui.messageBox("Save setting file Error!\n\rFile:" + path, kSaveErrorCaption, MessageIcon::Error);
    return {SaveOutcome::SaveFailed, EditorField::None};
}

SaveResult ConfigEditor::saveAndExit(UiPort& ui, TraceSink& trace) {
    SaveResult result;
    // When saveAndExit is disabled, the untouched result is returned without a check or a write.
    if (!saveAndExitEnabled() || !check(ui, result)) return result;
    return write(ui, trace);
}

SaveResult ConfigEditor::saveAs(UiPort& ui, TraceSink& trace, const FilePicker& picker) {
    SaveResult result;
    // check runs before the picker, so a refused config never opens the save dialog.
    if (!check(ui, result)) return result;
    const std::string chosen =
        picker(FileRequest{EditorFile::SaveAs, {"Config Files (*.cfg)"}, context_.configFolder, true});
    if (chosen.empty()) return {SaveOutcome::Cancelled, EditorField::None};
    // The folder change is recorded even if the write fails.
    folderChanged_ = true;
    const fs::path path(chosen);
    std::string folder = path.parent_path().string();
    if (folder.empty()) folder = context_.configFolder;
    context_.configFolder = folder;
    // The extension is replaced through stem: "plant.txt" saves as "plant.cfg"; a bare name is
    // saved in the current config folder.
    context_.selectedConfigPath = JoinPath(folder, path.stem().string() + ".cfg");
    return write(ui, trace);
}

std::string ConfigEditor::savedFileName() const {
    // The name of the selected path, which saveAs may have changed.
    return fs::path(context_.selectedConfigPath).filename().string();
}

}  // namespace nalor
