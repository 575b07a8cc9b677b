/*
 * Produces readable warnings for the station settings file and for production configuration files
 * before they are used. Each file is read whole, up to 1 MiB, and checked line by line with
 * CheckIniText against the rule tables below. A configuration is then loaded with LoadConfig, so
 * the files it names can be checked for presence and passed on to ParamFileWarnings.
 * NotAConfigFileReason tells a configuration apart from other files by its content alone.
 */
#include "config/LoadWarnings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/ConfigFile.h"
#include "config/IniCheck.h"
#include "config/ParamFileWarnings.h"
#include "platform/FixedText.h"
#include "platform/PathJoin.h"
#include "platform/Trace.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

// Path texts are checked against kPathSize - 1 characters, so a longer path is reported as cut.
constexpr unsigned kPathChars = kPathSize - 1;
// 1 << 20 bytes, shown in warnings as 1024 KiB.
constexpr uintmax_t kMaxConfigBytes = 1u << 20;

// STATION_ID and RESULTS have no length limit; the other text keys are held to the path length.
constexpr IniKeyRule kSettingKeys[] = {
    {"CONFIG_FILE_PATH", IniValueKind::Text, kPathChars}, {"CONFIG_FILE_NAME", IniValueKind::Text, kPathChars},
    {"ENABLE_FUN", IniValueKind::Decimal, 8},             {"UI_MODE", IniValueKind::Decimal, 8},
    {"BASE_PATH", IniValueKind::Text, kPathChars},        {"LOCK_FUN", IniValueKind::Decimal, 8},
    {"USB_HUB", IniValueKind::Decimal, 8},                {"BCH", IniValueKind::Decimal, 8},
    {"FW_VERSION", IniValueKind::Text, kPathChars},       {"AP_VERSION", IniValueKind::Text, kPathChars},
    {"AUTO_HANDLER", IniValueKind::Decimal, 8},           {"ASIC", IniValueKind::Decimal, 8},
    {"STATION_ID", IniValueKind::Text, 0},                {"RESULTS", IniValueKind::Text, 0},
};
// The settings file has just one section, kSettingsSection.
constexpr IniSectionRule kSettingSections[] = {{kSettingsSection, kSettingKeys}};

constexpr IniKeyRule kLlfConfKeys[] = {
    {"LLF_PATH", IniValueKind::Text, kPathChars},        {"LLF_FILENAME", IniValueKind::Text, kPathChars},
    {"INI_PATH", IniValueKind::Text, kPathChars},        {"INI_FILENAME", IniValueKind::Text, kPathChars},
    {"DRAMINI_PATH", IniValueKind::Text, kPathChars},    {"DRAMINI_FILENAME", IniValueKind::Text, kPathChars},
    {"LLF_LOAD_ADDR", IniValueKind::Number, 32},         {"LLF_OP_JMP_ADDR", IniValueKind::Number, 32},
    {"LLF_OP_JMP_ADDR_NO_INIT", IniValueKind::Number, 32}, {"LLF_OP_INITSDRAM_JMP_ADDR", IniValueKind::Number, 32},
    {"SCANODBT_OP_JMP_ADDR", IniValueKind::Number, 32},  {"LLF_WRITE_FUN_ADDR", IniValueKind::Number, 32},
};
// Each text limit is one less than the size of the field that holds it.
constexpr IniKeyRule kAtaKeys[] = {
    {"MODEL", IniValueKind::Text, kModelSize - 1},    {"FIRM_VER", IniValueKind::Text, kFirmVerSize - 1},
    {"SERIAL", IniValueKind::Text, kSerialSize - 1},  {"ASK_SERIAL", IniValueKind::Number, 32},
    {"INC_SERIAL", IniValueKind::Number, 32},         {"SHOW_SERIAL", IniValueKind::Number, 32},
};
constexpr IniKeyRule kEraseKeys[] = {
    {"ERASE_TYPE", IniValueKind::Number, 32},
    {"BUILD_ODBT", IniValueKind::Number, 32},
};
// TOTAL_DEFECT is checked at 16 bits, the other numbers at 32.
constexpr IniKeyRule kSelfTestKeys[] = {
    {"LOOP", IniValueKind::Number, 32},          {"DEFECT_LIMIT", IniValueKind::Number, 32},
    {"TOTAL_DEFECT", IniValueKind::Number, 16},  {"ADD_DEFECT", IniValueKind::Number, 32},
    {"ECC_THRESHOLD", IniValueKind::Number, 32}, {"TEST_MODE", IniValueKind::Number, 32},
    {"PAT_FILE1", IniValueKind::Text, kPathChars}, {"SORTINI_PATH", IniValueKind::Text, kPathChars},
    {"SORTINI_FILENAME", IniValueKind::Text, kPathChars},
};
// USE_FPGA is read only as zero or non-zero.
constexpr IniKeyRule kExtraKeys[] = {{"USE_FPGA", IniValueKind::DecimalOrHex, 32}};
// Only SELF_TEST has testPatterns set, so TEST_PATTERNn keys are accepted there and nowhere else.
constexpr IniSectionRule kConfigSections[] = {
    {"LLF_CONF", kLlfConfKeys}, {"ATA", kAtaKeys}, {"ERASE_TYPE", kEraseKeys},
    {"SELF_TEST", kSelfTestKeys, true}, {"EXTRA_CONF", kExtraKeys},
};

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

// "" when path names a regular file that can be opened for reading.
std::string FileProblem(const std::string& path) {
    // The error_code form does not throw; a status that cannot be read counts as not existing.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // An empty path counts as missing too.
    if (path.empty() || !fs::exists(status)) return "does not exist";
    if (fs::is_directory(status)) return "is a folder, not a file";
    // Opening the file tests that it can really be read, not just that it exists.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be read";
    return {};
}

// The whole file, or false with why not.
bool ReadText(const std::string& path, std::string& text, std::string& problem) {
    problem = FileProblem(path);
    if (!problem.empty()) return false;
    std::error_code ec;
    // The size is checked before reading, so an oversized file is refused without being loaded.
    if (fs::file_size(path, ec) > kMaxConfigBytes) {
        problem = "is larger than " + std::to_string(kMaxConfigBytes >> 10) + " KiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps CR bytes; ScanIniLines trims them.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // End of file is expected here; only bad() marks a failed read.
    if (in.bad()) {
        problem = "cannot be read";
        return false;
    }
    return true;
}

// Turns a fixed path field into a std::string through FieldText.
std::string Field(const char (&field)[kPathSize]) { return FieldText(field); }

// Bundles the check, the station folder and the warning list for the referenced-file checks.
struct Reference {
    IniCheck& check;
    std::string_view stationFolder;
    std::vector<std::string>& warnings;

    // Looks in LLF_CONF first, then SELF_TEST; 0 makes where() print no line number.
    size_t lineOf(const char* key) const {
        const IniLine* line = check.keyLine("LLF_CONF", key);
        if (line == nullptr) line = check.keyLine("SELF_TEST", key);
        return line != nullptr ? line->number : 0;
    }
    // A file the station reads from folder/name; false when it is missing (and told).
    bool present(const char* what, const std::string& folder, const std::string& name, const char* key,
                 const char* failure) {
        // given is the path as the configuration names it and path the one resolved against the
        // station folder; when they differ, the warning shows both.
        const std::string given = JoinPath(folder, name);
        const std::string path = ResolvePath(stationFolder, given);
        const std::string problem = FileProblem(path);
        if (problem.empty()) return true;
        warnings.push_back(check.where(lineOf(key)) + what + " '" + given + "' " + problem +
                           (path != given ? " (looked for " + path + ")" : "") + "; " + failure);
        return false;
    }
    // Only one of a folder and file name pair set: the station then uses no file.
    bool halfSet(const std::string& folder, const std::string& name, const char* folderKey, const char* nameKey,
                 const char* consequence) {
        // Both set or both empty needs no warning; with INI_PATH set and INI_FILENAME empty, the
        // warning points at the INI_PATH line.
        if (folder.empty() == name.empty()) return false;
        const char* setKey = folder.empty() ? nameKey : folderKey;
        const char* emptyKey = folder.empty() ? folderKey : nameKey;
        warnings.push_back(check.where(lineOf(setKey)) + setKey + " is set but " + emptyKey + " is empty; " +
                           consequence);
        return true;
    }
};

void TestPatternWarnings(const IniCheck& check, std::vector<std::string>& warnings) {
    // The loader reads patterns from 0 upward and stops at the first one that is missing or whose
    // low byte is 0.
    long end = 0;  // the first pattern the loader reads as missing or 0
    for (; end < long(kMaxTestPatterns); ++end) {
        const IniLine* line = check.keyLine("SELF_TEST", "TEST_PATTERN" + std::to_string(end));
        // Only the low byte counts, as for an 8-bit pattern: 0x100 reads as 0 and ends the list.
        if (line == nullptr || (ParseNumber(line->value) & 0xFF) == 0) break;
    }
    // With TEST_PATTERN0 and 1 set and TEST_PATTERN3 set, end is 2, so TEST_PATTERN3 is warned as
    // never read.
    for (const auto& [name, index] : check.keyLines) {
        const IniLine& line = check.lines[index];
        // rfind at position 0 tests the prefix, so only SELF_TEST keys are looked at.
        const long n = name.rfind("SELF_TEST/", 0) == 0 ? TestPatternIndex(line.name) : -1;
        if (n > end)
            warnings.push_back(check.where(line.number) + line.name + " is never read: the pattern list ends at TEST_PATTERN" +
                               std::to_string(end) + " (missing or 0)");
    }
}

void ReferencedFileWarnings(const StationSettings& settings, const std::string& configPath,
                            std::string_view stationFolder, IniCheck& check, std::vector<std::string>& warnings) {
    // NullTrace keeps the load quiet; if the configuration does not load, there are no file names
    // to check.
    NullTrace trace;
    ProductionConfig c;
    // The station folder is passed as the working folder, so with ASIC on the DRAM file is placed
    // there.
    if (LoadConfig(trace, settings, configPath, c, std::string(stationFolder)) != 1) return;
    Reference ref{check, stationFolder, warnings};

    // An empty file name is reported on its own, since present() would otherwise test the bare
    // folder.
    if (c.llfFileName[0] == '\0') {
        warnings.push_back(check.where(ref.lineOf("LLF_PATH")) +
                           "LLF_FILENAME is not set: there is no LLF code file; every drive fails 0x02");
    } else {
        ref.present("LLF code file", Field(c.llfPath), Field(c.llfFileName), "LLF_FILENAME", "every drive fails 0x02");
    }

    const std::string iniPath = Field(c.iniPath), iniName = Field(c.iniFileName);
    // A half-set pair warns and stops; both empty means no file and no warning; otherwise the file
    // must exist before its contents are checked.
    if (!ref.halfSet(iniPath, iniName, "INI_PATH", "INI_FILENAME", "no flash parameter file is used") &&
        !iniName.empty() &&
        ref.present("flash parameter file", iniPath, iniName, "INI_FILENAME", "every drive fails 0x35")) {
        const auto more = ParamFileWarnings(FlashParamPath(FlashParamSource::Flash, c, stationFolder), ParamFileKind::Flash);
        warnings.insert(warnings.end(), more.begin(), more.end());
    }

    const std::string dramPath = Field(c.dramIniPath), dramName = Field(c.dramIniFileName);
    // With ASIC on, LoadConfig has already replaced the DRAM fields with the ASIC file, so that
    // path is checked as given and the warning points at the settings file with no line.
    if (settings.asic != 0) {
        const std::string path = JoinPath(dramPath, dramName);
        if (const std::string problem = FileProblem(path); !problem.empty())
            warnings.push_back(check.where(0) + "DRAM parameter file '" + path + "' (set by ASIC=" +
                               std::to_string(settings.asic) + " in " + kSettingsFileName + ") " + problem +
                               "; every drive fails 0x37");
        else
            for (const auto& w : ParamFileWarnings(path, ParamFileKind::Dram)) warnings.push_back(w);
    } else if (!ref.halfSet(dramPath, dramName, "DRAMINI_PATH", "DRAMINI_FILENAME",
                            "the default DRAM parameters (32 MB) are used") &&
               !dramName.empty() &&
               ref.present("DRAM parameter file", dramPath, dramName, "DRAMINI_FILENAME", "every drive fails 0x37")) {
        const auto more = ParamFileWarnings(ResolvePath(stationFolder, JoinPath(dramPath, dramName)), ParamFileKind::Dram);
        warnings.insert(warnings.end(), more.begin(), more.end());
    }

    // Test mode 3 needs a sorting flash parameter file; an unset name and a missing file are
    // reported separately.
    if (c.testMode == 3 && c.sortIniFileName[0] == '\0') {
        warnings.push_back(check.where(ref.lineOf("TEST_MODE")) +
                           "TEST_MODE is 3 (sorting board) but SORTINI_FILENAME is not set; every drive fails 0x35");
    } else if (c.testMode == 3 &&
        ref.present("sorting flash parameter file", Field(c.sortIniPath), Field(c.sortIniFileName), "SORTINI_FILENAME",
                    "every drive fails 0x35")) {
        const auto more = ParamFileWarnings(FlashParamPath(FlashParamSource::Sorting, c, stationFolder), ParamFileKind::Flash);
        warnings.insert(warnings.end(), more.begin(), more.end());
    }
    // For an odd test mode the pattern file is named with no folder, so it is resolved against the
    // station folder alone.
    if ((c.testMode & 1u) != 0 && c.patFile1[0] != '\0')
        ref.present("self-test pattern file", {}, Field(c.patFile1), "PAT_FILE1", "every drive fails 0x31");
}

}  // namespace

std::vector<std::string> StationSettingsWarnings(const std::string& settingsFile) {
    // Warnings are labelled with the file name only, not the full path.
    const std::string label = FileName(settingsFile);
    std::string text, problem;
    // An unreadable settings file gives this single warning and nothing else.
    if (!ReadText(settingsFile, text, problem)) return {label + ": " + problem + "; every setting takes its default"};
    IniCheck check = CheckIniText(label, text, kSettingSections);
    std::vector<std::string> warnings = std::move(check.warnings);
    // Beyond the line checks, only CONFIG_FILE_PATH is tested, relative to the settings file's
    // folder.
    if (const IniLine* line = check.keyLine(kSettingsSection, "CONFIG_FILE_PATH")) {
        const std::string working = fs::path(settingsFile).parent_path().string();
        // The value is cut to the length the reader keeps before it is tested as a folder.
        const std::string folder = line->value.substr(0, kPathChars);
        std::error_code ec;
        // An empty or non-folder value falls back to ConfigFile beside the settings file; the
        // warning adds a note when that folder is absent too.
        if (folder.empty() || !fs::is_directory(fs::path(working) / folder, ec)) {
            const std::string fallback = JoinPath(working, "ConfigFile");
            warnings.push_back(check.where(line->number) + "CONFIG_FILE_PATH '" + folder +
                               "' is not a folder; the configurations are looked for in " + fallback +
                               (fs::is_directory(fallback, ec) ? "" : ", which does not exist either"));
        }
    }
    return warnings;
}

std::vector<std::string> ConfigFileWarnings(const StationSettings& settings, const std::string& configPath,
                                            std::string_view stationFolder) {
    const std::string label = FileName(configPath);
    std::string text, problem;
    if (!ReadText(configPath, text, problem)) return {label + ": " + problem};
    IniCheck check = CheckIniText(label, text, kConfigSections);
    std::vector<std::string> warnings = std::move(check.warnings);
    // Not one accepted key: the loader would use only defaults.
    if (check.keyLines.empty())
        warnings.push_back(label + ": sets no key of a configuration; every key takes its default");
    // Line warnings come first, then pattern warnings, then those about referenced files.
    TestPatternWarnings(check, warnings);
    ReferencedFileWarnings(settings, configPath, stationFolder, check, warnings);
    return warnings;
}

std::string NotAConfigFileReason(const std::string& path) {
    std::string text, problem;
    if (!ReadText(path, text, problem)) return problem;
    // A text of spaces, tabs and line ends only is empty.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "is empty";
    size_t control = 0;
    for (unsigned char c : text) {
        // Any zero byte marks the file as binary at once.
        if (c == 0) return "is a binary file";
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') ++control;
    }
    // More than 1 in 20 bytes being control characters also marks it binary: 51 of 1000 gives 1020
    // > 1000, while 50 gives 1000 and passes.
    if (control * 20 > text.size()) return "is a binary file";
    // One header naming a known configuration section is enough; the rest of the file is not
    // judged here.
    for (const IniLine& line : ScanIniLines(text)) {
        if (line.kind != IniLineKind::Section) continue;
        for (const IniSectionRule& section : kConfigSections)
            if (SameIniName(section.name, line.name)) return {};
    }
    return "has none of the sections [LLF_CONF], [ATA], [ERASE_TYPE], [SELF_TEST], [EXTRA_CONF]";
}

}  // namespace nalor
