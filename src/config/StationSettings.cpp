/*
 * Works out the station's working folder and settings-file path, reads the AP_SETTING section into
 * a StationSettings value, resolves the configuration folder and file name from the same section,
 * and writes those two keys back. SetWorkingFolder, or RefreshWorkingFolder through it, fills
 * workingFolder and settingsFile. ResolveConfigFolder and both write functions read those fields,
 * so one of the two must run first. Folder strings are normalised lexically and lose any trailing
 * '/', so later joins put exactly one separator between parts.
 */
#include "config/StationSettings.h"

#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/FixedText.h"
#include "platform/PathJoin.h"
#include "platform/ProfileFile.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

// Uses the error_code overload, so a missing or unreadable path gives false instead of throwing.
bool IsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Absolute and without "." or ".." parts or a trailing separator, as a full-path call gives.
std::string MakeAbsolute(const std::string& folder, const std::string& base) {
    fs::path p(folder);
    // A relative folder is taken under base, for example "cfg" with base "/st" gives "/st/cfg"; an
    // absolute folder is kept as it is.
    if (p.is_relative()) p = fs::path(base) / p;
    // Normalisation works on the text only and never touches the disk, for example
    // "/st/./a/../ConfigFile/" becomes "/st/ConfigFile/". The loop below then drops the trailing
    // '/', and size() > 1 keeps a bare root "/".
    std::string out = p.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

bool SetWorkingFolder(StationPaths& paths, const std::string& given) {
    std::error_code ec;
    // Relative input is resolved against the current directory; on failure nothing in paths has
    // been written yet.
    fs::path absolute = fs::absolute(given, ec);
    if (ec) return false;
    std::string folder = absolute.lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string settings = JoinPath(folder, kSettingsFileName);
    // Both lengths are checked before either copy, so a path that is too long leaves both fields
    // unchanged. Using >= keeps one byte for the terminator.
    if (folder.size() >= kPathSize || settings.size() >= kPathSize) return false;
    CopyField(paths.workingFolder, folder);
    CopyField(paths.settingsFile, settings);
    return true;
}

bool RefreshWorkingFolder(StationPaths& paths) {
    std::error_code ec;
    // If the current directory cannot be read, the function returns false before SetWorkingFolder
    // runs.
    fs::path cwd = fs::current_path(ec);
    if (ec) return false;
    return SetWorkingFolder(paths, cwd.string());
}

StationSettings ReadStationSettings(const std::string& settingsFile) {
    ProfileFile ini;
    // The load result is not checked; an unread file simply leaves every read below at its
    // default.
    ProfileFile::Load(settingsFile, ini);  // unreadable: every key takes its default
    // The cast keeps the low 8 bits, so 258 reads as 2 and -1 reads as 255.
    auto low8 = [&](const char* key) { return uint8_t(ini.readInt(kSettingsSection, key, 0)); };
    StationSettings s;
    s.enableFun = low8("ENABLE_FUN");
    s.uiMode = low8("UI_MODE");
    ini.readString(kSettingsSection, "BASE_PATH", "0", s.basePath);
    s.lockFun = low8("LOCK_FUN");
    s.usbHub = low8("USB_HUB");
    s.bch = low8("BCH");
    // A missing key, an explicit 0 and a value such as 256 that truncates to 0 all end up as
    // kDefaultBch.
    if (s.bch == 0) s.bch = kDefaultBch;
    ini.readString(kSettingsSection, "FW_VERSION", "", s.fwVersion);
    ini.readString(kSettingsSection, "AP_VERSION", "", s.apVersion);
    s.autoHandler = low8("AUTO_HANDLER");
    s.asic = low8("ASIC");
    s.stationId = ini.getString(kSettingsSection, "STATION_ID", "");
    s.results = ini.getString(kSettingsSection, "RESULTS", "");
    return s;
}

bool ResolveConfigFolder(TraceSink& trace, StationPaths& paths) {
    ProfileFile ini;
    ProfileFile::Load(paths.settingsFile, ini);
    char folder[kPathSize];
    // With no key, the default is the working folder itself, which exists, so the fallback below
    // is skipped.
    ini.readString(kSettingsSection, "CONFIG_FILE_PATH", paths.workingFolder, folder);

    std::string chosen = folder;
    // The existence check joins chosen onto the working folder; an absolute chosen replaces the
    // left side of the std::filesystem '/' join, so it is checked as given.
    if (chosen.empty() || !IsDirectory(fs::path(paths.workingFolder) / fs::path(chosen))) {
        NALOR_TRACE(trace, "\nNo exist Conifig File Path:\n%s\nFrom Ini:\n%s\n", folder,
                    paths.settingsFile);
        // Only the path is built here; the ConfigFile folder is not created.
        chosen = JoinPath(paths.workingFolder, "ConfigFile");
    }
    // The return value reflects only this copy; the name copy below does not change it.
    bool ok = CopyField(paths.configFolder, MakeAbsolute(chosen, paths.workingFolder));

    char name[kPathSize];
    // configFileName keeps its earlier contents only when this read produces an empty string.
    ini.readString(kSettingsSection, "CONFIG_FILE_NAME", paths.workingFolder, name);
    if (name[0] != '\0') CopyField(paths.configFileName, name);
    return ok;
}

bool WriteConfigFolderSetting(const StationPaths& paths, int* error) {
    return WriteProfileString(kSettingsSection, "CONFIG_FILE_PATH", paths.configFolder,
                              paths.settingsFile, error);
}

bool WriteConfigFileNameSetting(const StationPaths& paths, int* error) {
    return WriteProfileString(kSettingsSection, "CONFIG_FILE_NAME", paths.configFileName,
                              paths.settingsFile, error);
}

// Only the value 3 selects the 8 MB file; 0 and every other value give the 16 MB file.
const char* AsicDramFileName(uint8_t asic) {
    return asic == 3 ? kAsicDram8MbFile : kAsicDram16MbFile;
}

}  // namespace nalor
