/*
 * Builds the station's start-up state from a station folder: the settings and their warnings, the
 * configuration folder and list, the selected configuration loaded into the shared record, the
 * firmware text, the production information, and the folders that must hold the run records.
 * StationStartupState is the state every step reads and edits. Warnings from the settings, the
 * list and the configuration are kept apart and joined into one list after each change. The steps
 * run as ReadStartupSettings, then RefreshConfigList, then LoadSelection, because the list step
 * picks the index the load step reads.
 */
#include "station/StationStartup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/ConfigFile.h"
#include "config/LoadWarnings.h"
#include "llf/PortSlot.h"
#include "platform/FixedText.h"
#include "platform/PathJoin.h"
#include "records/RecordFolders.h"
#include "records/RunLogFiles.h"
#include "records/StationReports.h"
#include "transport/Identification.h"
#include "transport/Transport.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

// Uses the error_code form, so a missing or unreadable path gives false instead of throwing.
bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A folder setting taken relative to the working folder, as the station's current directory.
std::string FromWorkingFolder(const StationPaths& paths, const std::string& folder) {
    // An absolute setting is kept as it is; a relative one goes under the working folder, so
    // "base" under "/st" gives "/st/base".
    fs::path p(folder);
    if (p.is_relative()) p = fs::path(paths.workingFolder) / p;
    return p.lexically_normal().string();
}

void JoinWarnings(StationStartupState& state) {
    // Rebuilt from scratch, with settings first, then the list, then the configuration warnings.
    // It is called after every change to one part, so the joined list never keeps stale entries.
    state.warnings = state.settingsWarnings;
    state.warnings.insert(state.warnings.end(), state.listWarnings.begin(), state.listWarnings.end());
    state.warnings.insert(state.warnings.end(), state.configWarnings.begin(), state.configWarnings.end());
}

// nameSource says where the wanted name came from, for the warning when it names no file;
// null when no name was asked for.
size_t RefreshList(TraceSink& trace, StationStartupState& state, SharedConfig& config, bool writeName,
                   const char* nameSource) {
    // The selection and the list warnings are cleared before listing, so every outcome below
    // starts with nothing selected.
    state.configFiles.clear();
    state.selectedConfig = -1;
    state.listWarnings.clear();
    JoinWarnings(state);
    ListConfigFiles(trace, state.paths.configFolder, state.configFiles);
    // An empty folder resets the shared configuration to defaults, drops its warnings and clears
    // the stored name, so nothing from the previous folder stays loaded.
    if (state.configFiles.empty()) {
        config.replace(ProductionConfig{});
        state.configWarnings.clear();
        JoinWarnings(state);
        RefreshFirmwareBox(state, config);
        state.paths.configFileName[0] = '\0';
        if (writeName) WriteConfigFileNameSetting(state.paths);
        return 0;
    }
    // An exact match on the stored name wins.
    for (size_t i = 0; i < state.configFiles.size(); ++i) {
        if (state.configFiles[i] == state.paths.configFileName) {
            state.selectedConfig = int(i);
            break;
        }
    }
    // Without a match, a warning is added only when a name was asked for and is not empty, and the
    // first listed file is selected instead.
    if (state.selectedConfig < 0) {
        const std::string wanted = FieldText(state.paths.configFileName);
        if (nameSource != nullptr && !wanted.empty()) {
            state.listWarnings.push_back(std::string(nameSource) + " '" + wanted + "' names no file in " +
                                         state.paths.configFolder + "; " + state.configFiles[0] +
                                         " (the first) is used instead");
            JoinWarnings(state);
        }
        // A listed name that does not fit the field cannot be loaded by name either.
        state.selectedConfig = 0;
        if (!CopyField(state.paths.configFileName, state.configFiles[0])) state.paths.configFileName[0] = '\0';
    }
    // With writeName false, callers can refresh the list without touching the settings file.
    if (writeName) WriteConfigFileNameSetting(state.paths);
    return state.configFiles.size();
}

}  // namespace

StartupStatus EnsureSingleInstance(UiPort& ui, InstanceLock& lock, const std::string& stationFolder) {
    // Only a second instance gets a message box here. A failed lock, or any other result, comes
    // back as LockFailed for the caller to word.
    switch (lock.Acquire(stationFolder)) {
        case InstanceLockResult::Acquired:
            return StartupStatus::Ok;
        case InstanceLockResult::AlreadyRunning:
            ui.messageBox(kSecondInstanceText, kSecondInstanceCaption, MessageIcon::Exclamation);
            return StartupStatus::SecondInstance;
        case InstanceLockResult::Failed:
            break;
    }
    return StartupStatus::LockFailed;
}

std::string StationTitle(const StationSettings& settings) {
    // A set AP version replaces the built title. Otherwise the format gets stationVersion, and
    // snprintf cuts the result to 63 characters.
    if (settings.apVersion[0] != '\0') return std::string(settings.apVersion, strnlen(settings.apVersion, kPathSize));
    char title[64];
    std::snprintf(title, sizeof title, kStationTitleFormat, int(stationVersion));
    return title;
}

std::string PcIdText(const std::tm& at) {
    char text[kPcIdSize];
    // The PC id is the local time as year, month, day, an underscore and the hour. strftime
    // returns 0 when the text does not fit kPcIdSize, and the id is then empty.
    if (std::strftime(text, sizeof text, "%Y%m%d_%H", &at) == 0) return {};
    return text;
}

StartupStatus ReadStartupSettings(TraceSink& trace, const std::string& stationFolder, const std::tm& now,
                                  StationStartupState& state) {
    // Besides the folder checks, only a configuration folder that cannot be resolved stops this
    // step; the settings are read whatever warnings they raise.
    const std::string folder = stationFolder.empty() ? std::string(".") : stationFolder;
    if (!IsDirectory(folder) || !SetWorkingFolder(state.paths, folder)) return StartupStatus::BadFolder;
    state.settings = ReadStationSettings(state.paths.settingsFile);
    state.settingsWarnings = StationSettingsWarnings(state.paths.settingsFile);
    JoinWarnings(state);
    if (!ResolveConfigFolder(trace, state.paths)) return StartupStatus::BadFolder;
    state.stationTitle = StationTitle(state.settings);
    // A PC id already in the state is kept; only an empty one is made from now.
    if (state.productionInfo.pcId.empty()) state.productionInfo.pcId = PcIdText(now);
    return StartupStatus::Ok;
}

std::string RamCodeText(uint32_t v) {
    // Zero means no version was read. Otherwise the value is split: the top 4 bits plus 2010, the
    // next 4 bits, the next 8 bits as the date parts, and the low 16 bits as the version.
    if (v == 0) return kRamCodeMissingText;
    char text[96];
    std::snprintf(text, sizeof text, " RAM Code: Date: %d/%02d/%02d, Version: %d", int(v >> 28) + 2010,
                  int((v >> 24) & 0xF), int((v >> 16) & 0xFF), int(v & 0xFFFF));
    return text;
}

std::string FirmwareBoxText(const ProductionConfig& config, const StationSettings& settings,
                            std::string_view stationFolder) {
    // A set fwVersion text wins outright. Without a code file name there is nothing to read, so
    // the missing text is shown.
    if (settings.fwVersion[0] != '\0') return std::string(settings.fwVersion, strnlen(settings.fwVersion, kPathSize));
    if (config.llfFileName[0] == '\0') return kRamCodeMissingText;
    return RamCodeText(ReadRamCodeVersion(kRomA, config, stationFolder));
}

void RefreshFirmwareBox(StationStartupState& state, const SharedConfig& config) {
    state.firmwareVersionText = FirmwareBoxText(config.snapshot(), state.settings, state.paths.workingFolder);
}

size_t RefreshConfigList(TraceSink& trace, StationStartupState& state, SharedConfig& config, bool writeName) {
    // Without the key the name is the working folder's text, which names no file by design.
    const bool named = std::strcmp(state.paths.configFileName, state.paths.workingFolder) != 0;
    // The source names the settings key in the warning RefreshList may add.
    const std::string source = std::string(kSettingsFileName) + ": CONFIG_FILE_NAME";
    return RefreshList(trace, state, config, writeName, named ? source.c_str() : nullptr);
}

bool LoadSelection(TraceSink& trace, StationStartupState& state, SharedConfig& config, bool writeName) {
    // Path and name are cleared first. An out-of-range selection, or a name or path too long for
    // the fields, then leaves both empty and loads nothing.
    state.selectedConfigPath.clear();
    state.paths.configFileName[0] = '\0';
    const bool selected = state.selectedConfig >= 0 && size_t(state.selectedConfig) < state.configFiles.size();
    if (selected) {
        const std::string& name = state.configFiles[size_t(state.selectedConfig)];
        std::string path = JoinPath(state.paths.configFolder, name);
        // The path must be shorter than kPathSize to be kept.
        if (CopyField(state.paths.configFileName, name) && path.size() < kPathSize)
            state.selectedConfigPath = std::move(path);
    } else {
        NALOR_TRACE(trace, "\nNo Config File Selected!!\n");
    }
    NALOR_TRACE(trace, "\nCurrent Select Config File Name:\n%s\n", state.selectedConfigPath.c_str());
    bool loaded = false;
    if (!state.selectedConfigPath.empty()) {
        // The load goes into a copy, and the shared record is replaced only when LoadConfig
        // returns 1. A failed load keeps the previous configuration and its warnings.
        ProductionConfig record = config.snapshot();
        loaded = LoadConfig(trace, state.settings, state.selectedConfigPath, record, state.paths.workingFolder) == 1;
        if (loaded) {
            CopyField(record.ownPath, state.selectedConfigPath);
            config.replace(record);
            if (writeName) WriteConfigFileNameSetting(state.paths);
            state.configWarnings = ConfigFileWarnings(state.settings, state.selectedConfigPath, state.paths.workingFolder);
            JoinWarnings(state);
        }
    }
    // The firmware text is refreshed either way, from whatever record is shared now.
    RefreshFirmwareBox(state, config);
    return loaded;
}

void ApplyAsicDramFile(const StationStartupState& state, SharedConfig& config) {
    // With ASIC 0, the DRAM file stays as the configuration gives it. Otherwise the working folder
    // and the ASIC's file name replace it in the shared record.
    if (state.settings.asic == 0) return;
    config.update([&](ProductionConfig& record) {
        CopyField(record.dramIniPath, state.paths.workingFolder);
        CopyField(record.dramIniFileName, AsicDramFileName(state.settings.asic));
    });
}

bool CreateRunFolders(StationStartupState& state) {
    // The run folder is the working folder joined with the PC id. The port folders are created
    // first, and false comes only from runFolder being too short for the run path.
    const std::string& pcId = state.productionInfo.pcId;
    const std::string run = JoinPath(state.paths.workingFolder, pcId);
    CreatePortLogFolders(state.paths.workingFolder, pcId);
    return CopyField(state.paths.runFolder, run);
}

std::vector<std::string> StationRecordFolders(const StationStartupState& state, const ProductionConfig& config) {
    const StationPaths& paths = state.paths;
    // The working folder is always checked. In production-information mode the order and history
    // folders are added when set. Otherwise the run folder and one folder per port are added
    // (PORT1 for port 0, and so on), under runFolder when it is set, else derived from the PC id.
    std::vector<std::string> folders{paths.workingFolder};
    if (state.settings.uiMode != 0) {
        if (!state.orderFolder.empty()) folders.push_back(state.orderFolder);
        if (!state.logHistoryFolder.empty()) folders.push_back(state.logHistoryFolder);
    } else {
        const std::string& pcId = state.productionInfo.pcId;
        const bool runFolderSet = paths.runFolder[0] != '\0';
        folders.push_back(runFolderSet ? std::string(paths.runFolder) : JoinPath(paths.workingFolder, pcId));
        for (int port = 0; port < kPortCount; ++port) {
            folders.push_back(runFolderSet ? JoinPath(paths.runFolder, "PORT" + std::to_string(port + 1))
                                           : PortLogFolder(paths.workingFolder, pcId, port));
        }
    }
    // When serials are counted up rather than asked for, the configuration file's folder is
    // checked too. The file's own path is preferred over the selected path, and an empty parent
    // falls back to the working folder.
    if (config.askSerial == 0 && config.incSerial != 0) {
        const std::string own(config.ownPath, strnlen(config.ownPath, kPathSize));
        const std::string file = own.empty() ? state.selectedConfigPath : own;
        if (!file.empty()) {
            const std::string folder = fs::path(ResolvePath(paths.workingFolder, file)).parent_path().string();
            folders.push_back(folder.empty() ? std::string(paths.workingFolder) : folder);
        }
    }
    return folders;
}

std::string StationRecordsProblem(const StationStartupState& state, const ProductionConfig& config, bool create) {
    // The refusal text is prefixed only to a real problem; an empty result stays empty.
    const std::string problem = RecordFoldersProblem(StationRecordFolders(state, config), create);
    return problem.empty() ? problem : kRecordsRefusedText + problem;
}

bool CheckProductionInfo(const ProductionInfo& info, std::string& error) {
    // The fields are checked in this order, and the first failure is the one reported.
    const struct {
        const char* name;
        const std::string& value;
    } fields[] = {{"work order", info.workOrder}, {"BOM", info.bom}, {"weekly code", info.weeklyCode}};
    for (const auto& f : fields) {
        // Each field takes 1 to kOrderTextMax characters. An empty BOM, for example, fails here
        // before any NUL is looked for.
        if (f.value.empty() || f.value.size() > kOrderTextMax) {
            error = std::string("the ") + f.name + " takes 1 to " + std::to_string(kOrderTextMax) + " characters";
            return false;
        }
        if (f.value.find('\0') != std::string::npos) {
            error = std::string("the ") + f.name + " holds a NUL character";
            return false;
        }
    }
    return true;
}

StartupStatus SetUpProductionInfo(UiPort& ui, TraceSink& trace, const ProductionInfo& info, StationStartupState& state,
                                  SharedConfig& config) {
    std::string error;
    // The fields are checked again, so invalid order data is never stored even when this is called
    // directly.
    if (!CheckProductionInfo(info, error)) return StartupStatus::BadProductionInfo;
    state.productionInfo.workOrder = info.workOrder;
    state.productionInfo.bom = info.bom;
    state.productionInfo.weeklyCode = info.weeklyCode;

    // The base folder comes from the settings' base path. It is created when missing, and a
    // failure to create it is not reported here.
    state.baseFolder = FromWorkingFolder(state.paths, std::string(state.settings.basePath,
                                                                  strnlen(state.settings.basePath, kPathSize)));
    std::error_code ec;
    if (!fs::is_directory(state.baseFolder, ec)) fs::create_directory(state.baseFolder, ec);

    if (state.settings.lockFun != 0) {
        // The BOM names the configuration of a locked station; it is loaded so that the workers
        // and the order folders follow it, while the settings file keeps its own choice.
        if (!CopyField(state.paths.configFileName, info.bom + ".cfg")) state.paths.configFileName[0] = '\0';
        // The list is read without writing the name back, and a selection is loaded only when the
        // folder lists a file. A BOM with no matching file falls back to the first file, with a
        // warning naming the BOM.
        if (RefreshList(trace, state, config, false, "the BOM's configuration") > 0)
            LoadSelection(trace, state, config, false);
    }

    // testMode is read after any reload, so the folders follow the BOM's configuration.
    const uint32_t testMode = config.snapshot().testMode;
    CreateReportFolders(ui, state.baseFolder, testMode, info.bom, info.workOrder);
    // The order and log-history folders are recorded here for the records check and the reports.
    state.orderFolder = OrderFolder(state.baseFolder, testMode, info.bom, info.workOrder);
    state.logHistoryFolder = LogHistoryFolder(state.baseFolder, testMode, info.bom, info.workOrder);
    return StartupStatus::Ok;
}

}  // namespace nalor
