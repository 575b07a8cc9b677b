#pragma once
// Station-wide switches from AP_Setting.ini and the station's folders. The settings are read
// once at start-up; the station writes back only CONFIG_FILE_PATH and CONFIG_FILE_NAME.
#include <cstdint>
#include <string>

#include "config/ProductionConfig.h"
#include "platform/Trace.h"

namespace nalor {

inline constexpr uint32_t stationVersion = 4628;
inline constexpr const char* kSettingsFileName = "AP_Setting.ini";
inline constexpr const char* kSettingsSection = "AP_SETTING";
inline constexpr uint8_t kDefaultBch = 22;
// DRAM parameter files an ASIC setting fixes; a configuration load always takes the 16 MB one.
inline constexpr const char* kAsicDram8MbFile = "Dram_ESMT_M13S2561616A_8MB.ini";
inline constexpr const char* kAsicDram16MbFile = "Dram_ESMT_M13S2561616A_16MB.ini";

struct StationSettings {
    uint8_t enableFun = 0;         // ENABLE_FUN: show the Start, Next and Total fields
    uint8_t uiMode = 0;            // UI_MODE: production-information mode
    char basePath[kPathSize] = "0";  // BASE_PATH: root of the order folders
    uint8_t lockFun = 0;           // LOCK_FUN: configuration locked
    uint8_t usbHub = 0;            // USB_HUB: number only the ports of external hubs
    uint8_t bch = kDefaultBch;     // BCH: ECC strength, 22 when missing or 0
    char fwVersion[kPathSize] = {};  // FW_VERSION: replaces the RAM code text when non-empty
    char apVersion[kPathSize] = {};  // AP_VERSION: replaces the window title when non-empty
    uint8_t autoHandler = 0;       // AUTO_HANDLER: 1 = link to the handler program
    uint8_t asic = 0;              // ASIC: non-zero fixes the DRAM parameter file
    std::string stationId;         // STATION_ID: names the station in records; empty: the host name
    // RESULTS: where ended drives are recorded (a SQLite file, a postgresql:// URL or "none");
    // empty: the program's default.
    std::string results;
    uint8_t fake = 0;              // non-zero: the LLF puts the firmware into fake-flash mode (no file key)
};

struct StationPaths {
    char runFolder[kPathSize] = {};       // PC ID folder under the working folder
    char workingFolder[kPathSize] = {};   // the process's current directory
    char settingsFile[kPathSize] = {};    // workingFolder/AP_Setting.ini
    char configFolder[kPathSize] = {};    // absolute configuration folder
    char configFileName[kPathSize] = {};  // selected configuration file name, with extension
};

// Reads the current directory into workingFolder and rebuilds settingsFile. False (fields
// unchanged) when the directory cannot be read or its path does not fit the fields.
bool RefreshWorkingFolder(StationPaths& paths);
// Points the paths at a given working folder (made absolute) instead of the current directory.
bool SetWorkingFolder(StationPaths& paths, const std::string& folder);

// Every AP_SETTING key with its default; a missing or unreadable file gives all defaults.
// Integer keys keep their low 8 bits.
StationSettings ReadStationSettings(const std::string& settingsFile);

// Start-up: CONFIG_FILE_PATH (default the working folder; a folder that does not exist is
// traced and replaced by ConfigFile under the working folder, uncreated) made absolute into
// configFolder, and a non-empty CONFIG_FILE_NAME into configFileName. Relative folders are
// taken from the working folder. False when the resulting folder does not fit its field.
bool ResolveConfigFolder(TraceSink& trace, StationPaths& paths);

// The two keys the station writes back into AP_SETTING of paths.settingsFile. A key that
// already holds the value leaves the file untouched; otherwise the file is replaced whole, and a
// failed write (false, error set to its errno when given) leaves the old file as it was.
bool WriteConfigFolderSetting(const StationPaths& paths, int* error = nullptr);
bool WriteConfigFileNameSetting(const StationPaths& paths, int* error = nullptr);

// The DRAM parameter file name the ASIC setting selects at window initialisation.
const char* AsicDramFileName(uint8_t asic);

}  // namespace nalor
