#pragma once
// Bringing a station up without its window: the station folder and its settings, the
// configuration list and the loaded configuration, the firmware box and title texts, the PC ID
// and the folders runs and reports write into. A window or the CLI calls these in the order
// the main window's initialisation gives; each step returns its result and never throws.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "config/ProductionConfig.h"
#include "config/StationSettings.h"
#include "platform/InstanceLock.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "config/ProductionInfo.h"
#include "config/SharedConfig.h"

namespace nalor {

inline constexpr const char* kStationTitleFormat = "QZ7150 QRT - Date: 2012/11/30 (v%d)";
inline constexpr const char* kRamCodeMissingText = " RAM Code: Not exist or Error!";
inline constexpr const char* kSecondInstanceCaption = "Nalor";
inline constexpr size_t kPcIdSize = 32;

// Everything start-up decided, shared read-only with the station once it runs.
struct StationStartupState {
    StationPaths paths;
    StationSettings settings;
    std::string stationTitle;
    std::string firmwareVersionText;
    std::vector<std::string> configFiles;  // the *.cfg names of paths.configFolder
    int selectedConfig = -1;               // index into configFiles, -1 when none
    std::string selectedConfigPath;        // configFolder/configFileName, "" when none
    ProductionInfo productionInfo;         // pcId always; the rest in production-information mode
    std::string baseFolder;                // BASE_PATH made absolute (production-information mode)
    std::string orderFolder;               // <base>/<MP|RDT><BOM>/<work order>
    std::string logHistoryFolder;          // <order folder>/log_history
    // What the loaders tolerated, one line each, for the operator before drives start: the
    // settings file's, then the configuration list's (a configuration name that names no file),
    // then the loaded configuration's and its files'. Rebuilt from the three parts below
    // whenever one of them changes.
    std::vector<std::string> warnings;
    std::vector<std::string> settingsWarnings;
    std::vector<std::string> listWarnings;
    std::vector<std::string> configWarnings;
};

enum class StartupStatus {
    Ok,
    BadFolder,        // the station folder is missing or its path does not fit
    SecondInstance,   // another station runs on this folder
    LockFailed,       // no lock file could be made
    BadProductionInfo,
};

// Single instance: takes the lock for the station folder. Another holder makes the operator see
// "You had run Nalor.exe !\nThis Program will be closed." and gives SecondInstance.
StartupStatus EnsureSingleInstance(UiPort& ui, InstanceLock& lock, const std::string& stationFolder);

// The station folder becomes the working folder; AP_Setting.ini is read, the configuration
// folder resolved, the title set and the PC ID taken from now. BadFolder when the folder is not
// a directory or its paths do not fit their fields.
StartupStatus ReadStartupSettings(TraceSink& trace, const std::string& stationFolder, const std::tm& now,
                                  StationStartupState& state);

// "QZ7150 QRT - Date: 2012/11/30 (v4628)", or AP_VERSION when it is set.
std::string StationTitle(const StationSettings& settings);
// "%Y%m%d_%H"
std::string PcIdText(const std::tm& at);

// " RAM Code: Date: %d/%02d/%02d, Version: %d" of a non-zero RAM code version word, else
// " RAM Code: Not exist or Error!".
std::string RamCodeText(uint32_t versionWord);
// The firmware box: FW_VERSION when set, else the RAM code text of the configuration's LLF
// code file (read as the ROM A controller would).
std::string FirmwareBoxText(const ProductionConfig& config, const StationSettings& settings,
                            std::string_view stationFolder = {});
void RefreshFirmwareBox(StationStartupState& state, const SharedConfig& config);

// Lists the configuration folder and selects configFileName (exact match), else the first file,
// whose name then becomes configFileName (a warning when CONFIG_FILE_NAME named another file).
// With no file the record is cleared and the name emptied. CONFIG_FILE_NAME is written back
// when writeName is set. Returns the number of files.
size_t RefreshConfigList(TraceSink& trace, StationStartupState& state, SharedConfig& config, bool writeName = true);

// Loads the selected file into the shared record; on success CONFIG_FILE_NAME is written back
// when writeName is set and the configuration's warnings replace those of the one before. A
// failed load leaves the record as it was. The firmware box follows.
bool LoadSelection(TraceSink& trace, StationStartupState& state, SharedConfig& config, bool writeName = true);

// The ASIC setting at initialisation: the DRAM parameter file of the record becomes the
// working folder's ASIC file.
void ApplyAsicDramFile(const StationStartupState& state, SharedConfig& config);

// Start in standard mode: runFolder = <working folder>/<PC ID>, created with PORT1..PORT16;
// creation failures are ignored. False when runFolder does not fit its field.
bool CreateRunFolders(StationStartupState& state);

// The folders the runs of this station keep their records in, in the order they are checked:
// the station folder; outside production-information mode the PC ID folder and its PORT1 to
// PORT16; in it the order folder and its log_history; and, when runs save the increased base
// serial (INC_SERIAL set, ASK_SERIAL clear), the folder of the configuration file.
std::vector<std::string> StationRecordFolders(const StationStartupState& state, const ProductionConfig& config);

inline constexpr const char* kRecordsRefusedText = "the station cannot keep its records: ";

// Why no drive may be started: kRecordsRefusedText followed by the first problem
// RecordFolderProblem finds among StationRecordFolders (a file where a folder must be, a folder
// that cannot be made or written, less than 16 MB free); "" when drives may start. With
// create the missing folders are made (Start); without it they are judged where they would be
// made (start-up before Start).
std::string StationRecordsProblem(const StationStartupState& state, const ProductionConfig& config, bool create);

// Work order, BOM and weekly code: each 1..20 characters. error names the first bad one.
bool CheckProductionInfo(const ProductionInfo& info, std::string& error);

// Production-information mode, once the order data is known: the base folder created (one
// level), with LOCK_FUN the BOM's configuration selected and loaded (CONFIG_FILE_NAME is left
// alone), then the station-type, order and log_history folders. A folder that cannot be made is
// shown to the operator ("Create Folder Failed!!!") and start-up goes on.
StartupStatus SetUpProductionInfo(UiPort& ui, TraceSink& trace, const ProductionInfo& info, StationStartupState& state,
                                  SharedConfig& config);

}  // namespace nalor
