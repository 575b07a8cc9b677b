// nalor-cli llf: one low-level format of one drive with a production configuration, printing
// the run log and the verdict.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliDrive.h"
#include "common/CommandLine.h"
#include "config/LoadWarnings.h"
#include "config/ConfigFile.h"
#include "config/StationSettings.h"
#include "llf/LlfRun.h"
#include "llf/StationContext.h"
#include "platform/FixedText.h"
#include "platform/UiPort.h"
#include "records/RunLogFiles.h"
#include "sim/SimDriveState.h"
#include "config/ProductionInfo.h"
#include "config/SharedConfig.h"

namespace nalor::cli {
namespace {

// kSerialSize - 1 is printed as the serial limit because one element of the serial buffer is kept
// for the terminator. The same bound is enforced in ParseLlfOptions.
void PrintHelp() {
    std::printf("Usage: nalor-cli llf (--sim PROFILE [--state DIR] | --device PATH) --config FILE.cfg\n"
                "                     [--port N] [--serial SN] [--log FILE] [--strict] [--trace]\n"
                "                     [--work-order W --bom B --weekly-code C]\n"
                "Runs one low-level format on the drive with the configuration in the station folder\n"
                "(the current directory: AP_Setting.ini is read from it and the run's log files are\n"
                "written below it), prints the run log and then one of\n"
                "  RESULT PASS 0x00\n"
                "  RESULT FAIL 0x%%02X location=0x%%08X\n"
                "Relative paths in the configuration are taken from the current directory. What the\n"
                "settings and the configuration hold that the station ignores or reads differently\n"
                "(unknown keys, values that are not numbers, missing files) is printed first as\n"
                "\"llf: warning: ...\" lines on stderr.\n\n"
                "%s"
                "  --state DIR       keep the simulated drive's flash in DIR/port<N>.state, so a later\n"
                "                    command finds the drive as this one left it\n"
                "  --config FILE     the production configuration (.cfg); a serial number taken from\n"
                "                    it is advanced and saved back when INC_SERIAL is set\n"
                "  --port N          the station port, 1 to %d (default 1)\n"
                "  --serial SN       the drive's serial number (at most %zu characters), as the\n"
                "                    operator would enter it when ASK_SERIAL is set\n"
                "  --log FILE        write the run log to FILE instead of standard output\n"
                "  --strict          do not start when there is any warning\n"
                "  --work-order W, --bom B, --weekly-code C\n"
                "                    production information: with all three the run is logged in\n"
                "                    production-information mode (result file per serial number in\n"
                "                    BASE_PATH/MP<bom>/<work order>/log_history); without them the log\n"
                "                    goes to <pc id>/PORT<n>/QZ7150_<date>_<time>.log\n"
                "  --help            this text\n"
                "  --version         the program's version\n\n"
                "Exit status: 0 pass, 1 fail, the drive cannot be opened or the log file cannot be\n"
                "written, 2 bad arguments, a configuration that cannot be loaded, a state file that\n"
                "cannot be used, or a warning with --strict.\n",
                DriveOptionsHelp(), kPortCount, kSerialSize - 1);
}

// A whole decimal number in [1, kPortCount], or 0.
int ParsePort(const std::string& text) {
    // Any text ParseDecimal refuses, or a number outside 1 to kPortCount, gives 0. For example "0"
    // or "abc" gives 0, which ParseLlfOptions reports as a bad --port.
    long value = 0;
    return apps::ParseDecimal(text, 1, kPortCount, value) ? int(value) : 0;
}

// The value after args[i], once; false with error set otherwise.
bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string& target, bool& seen,
               std::string& error) {
    // A repeat is reported as "given twice" even when no value follows it. For example "--log a
    // --log" gives "--log given twice".
    if (i + 1 >= args.size() || seen) {
        error = args[i] + (seen ? " given twice" : " needs a value");
        return false;
    }
    // Empty values are refused, so a non-empty target always means the option was given. RunLlf
    // relies on this when it tests stateDir, logPath and workOrder for emptiness.
    if (args[i + 1].empty()) {
        error = args[i] + " needs a non-empty value";
        return false;
    }
    seen = true;
    // The pre-increment moves i onto the value, so the caller's loop does not read the value as an
    // option.
    target = args[++i];
    return true;
}

// portText keeps the raw --port text so the error message can quote it. port is derived from it
// and stays 1 when --port is absent.
struct LlfOptions {
    DriveOptions drive;
    std::string configPath, portText, serial, stateDir, logPath;
    ProductionInfo order;
    int port = 1;
    bool strict = false;
};

// The loop stops at the first error, because its condition tests error.empty(). The TakeValue
// results are not checked: error alone carries the outcome. After the loop, the cross-option rules
// are checked in a fixed order, and only the first broken rule is reported.
bool ParseLlfOptions(const std::vector<std::string>& args, LlfOptions& o, std::string& error) {
    bool configSeen = false, portSeen = false, serialSeen = false, stateSeen = false, logSeen = false;
    bool woSeen = false, bomSeen = false, weeklySeen = false;
    for (size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& a = args[i];
        if (a == "--strict") {
            o.strict = true;
        } else if (a == "--config") {
            TakeValue(args, i, o.configPath, configSeen, error);
        } else if (a == "--port") {
            TakeValue(args, i, o.portText, portSeen, error);
        } else if (a == "--serial") {
            TakeValue(args, i, o.serial, serialSeen, error);
        } else if (a == "--state") {
            TakeValue(args, i, o.stateDir, stateSeen, error);
        } else if (a == "--log") {
            TakeValue(args, i, o.logPath, logSeen, error);
        } else if (a == "--work-order") {
            TakeValue(args, i, o.order.workOrder, woSeen, error);
        } else if (a == "--bom") {
            TakeValue(args, i, o.order.bom, bomSeen, error);
        } else if (a == "--weekly-code") {
            TakeValue(args, i, o.order.weeklyCode, weeklySeen, error);
        } else {
            const OptionTaken taken = TakeDriveOption(args, i, o.drive, error);
            // For Yes, error stays empty. For a drive option with a bad value, TakeDriveOption has
            // set error itself, which ends the loop.
            if (taken == OptionTaken::No) error = "unexpected argument '" + a + "'";
        }
    }
    // The port is derived even after an error, but the error is returned first, so a port of 0
    // here is then reported as a bad --port.
    o.port = portSeen ? ParsePort(o.portText) : 1;
    if (!error.empty()) return false;
    // An "--order" option alone does not pass. For example "--bom B" without the other two fails
    // the all-three rule further down this chain.
    if (o.port == 0)
        error = "--port takes a station port from 1 to " + std::to_string(kPortCount) + ", not '" + o.portText + "'";
    else if (o.configPath.empty()) error = "--config FILE is required";
    else if (o.serial.size() >= kSerialSize)
        error = "--serial takes at most " + std::to_string(kSerialSize - 1) + " characters";
    else if (!o.stateDir.empty() && o.drive.simProfile.empty()) error = "--state needs --sim";
    else if ((woSeen || bomSeen || weeklySeen) && !(woSeen && bomSeen && weeklySeen))
        error = "production information needs all of --work-order, --bom and --weekly-code";
    else if (o.order.workOrder.size() > kOrderTextMax || o.order.bom.size() > kOrderTextMax ||
             o.order.weeklyCode.size() > kOrderTextMax)
        error = "work order, BOM and weekly code take at most " + std::to_string(kOrderTextMax) + " characters";
    // True only when none of the rules above set a reason.
    return error.empty();
}

// The PC ID of a session: the local hour it started, "%Y%m%d_%H".
std::string PcId(const std::tm& at) {
    // "%Y%m%d_%H" fills 11 characters for a four-digit year, well within 32. If strftime does not
    // fit the text it returns 0, and the PC ID is then empty.
    char text[32];
    return std::strftime(text, sizeof text, "%Y%m%d_%H", &at) ? std::string(text) : std::string();
}

// If the current directory cannot be read, "." is used, so later paths stay relative to it.
std::string CurrentFolder() {
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    return ec ? std::string(".") : folder;
}

// Leaves the run log where the station would: a result file per serial number in
// production-information mode, the port's dated log file otherwise.
void WriteRunLogFile(UiPort& ui, Clock& clock, const StationContext& station, const ProductionConfig& config,
                     const PortSlot& slot, const std::string& runLog) {
    // uiMode is set by RunLlf from whether production information was given, not taken from the
    // settings file.
    const std::string here = CurrentFolder();
    if (station.settings.uiMode) {
        const std::string folder = LogHistoryFolder(FieldText(station.settings.basePath), config.testMode,
                                                    station.productionInfo.bom, station.productionInfo.workOrder);
        if (!CreateLogHistoryFolder(ui, folder)) return;
        // strnlen reads at most kSerialSize - 1 characters, so a serial array that fills its
        // buffer is cut there.
        std::string serial(config.portSerial[slot.portIndex],
                           strnlen(config.portSerial[slot.portIndex], kSerialSize - 1));
        // The result file is written as a pass exactly when the slot ends with error code 0.
        const LogFileWrite w = WriteResultFile(ui, station.settings.autoHandler != 0, folder, runLog,
                                               slot.errorCode == 0, serial);
        if (w.written) std::fprintf(stderr, "llf: result file %s\n", w.path.c_str());
        return;
    }
    // The port folders below the current directory must exist before the dated log is written. If
    // they cannot be created, the run log is still printed or written by RunLlf.
    if (!CreatePortLogFolders(here, station.productionInfo.pcId)) {
        std::fprintf(stderr, "llf: cannot create the port log folders below %s\n", here.c_str());
        return;
    }
    const LogFileWrite w =
        WritePortLog(ui, clock, PortLogFolder(here, station.productionInfo.pcId, slot.portIndex), runLog);
    if (w.written) std::fprintf(stderr, "llf: log file %s\n", w.path.c_str());
}

// Why path cannot take the run log, or "". Opening it for appending creates nothing that stays
// and truncates nothing.
std::string LogFileProblem(const std::string& path) {
    // A folder is rejected before fopen, whose result on a directory depends on the platform.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "'" + path + "' is a folder";
    // existed is taken before the probe. A file that only the probe created is removed, while an
    // existing file is neither removed nor truncated, because "ab" appends.
    const bool existed = std::filesystem::exists(path, ec);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return "cannot write '" + path + "': " + std::strerror(errno);
    std::fclose(f);
    if (!existed) std::filesystem::remove(path, ec);
    return {};
}

// The run log into path; false with a reason.
bool WriteLogFile(const std::string& path, const std::string& runLog, std::string& error) {
    // "wb" replaces whatever the file held. The earlier probe only tested that it can be opened.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(runLog.data(), 1, runLog.size(), f) == runLog.size();
    // errno is saved before fclose, because fclose can overwrite it.
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (written && closed) return true;
    // The reason comes from the failing write when there was one, otherwise from fclose. For
    // example, a full disk noticed only at close is reported through the fclose errno.
    error = std::strerror(written ? errno : writeErrno);
    return false;
}

// The loaders' warnings about the settings file and the configuration, printed; their number.
size_t PrintLoadWarnings(const StationSettings& settings, const std::string& settingsFile,
                         const std::string& configPath, const std::string& stationFolder) {
    // Settings warnings come first, then configuration warnings. The returned total is what
    // --strict tests.
    std::vector<std::string> warnings = StationSettingsWarnings(settingsFile);
    for (std::string& w : ConfigFileWarnings(settings, configPath, stationFolder)) warnings.push_back(std::move(w));
    for (const std::string& w : warnings) std::fprintf(stderr, "llf: warning: %s\n", w.c_str());
    return warnings.size();
}

// --log is probed before the drive is set up, and warnings are checked before the configuration is
// loaded. The run itself only starts after the drive opens. The state file is saved and the port
// log is written before the run log is printed, and the result line comes last.
int RunLlf(const std::vector<std::string>& args) {
    switch (apps::FindInfoRequest(args)) {
        case apps::InfoRequest::Help: PrintHelp(); return kExitOk;
        case apps::InfoRequest::Version: return PrintVersion("llf");
        case apps::InfoRequest::None: break;
    }
    LlfOptions o;
    std::string error;
    if (!ParseLlfOptions(args, o, error)) return UsageError("llf", error);
    // A --log path that cannot be written stops the command with status 2 before any drive is
    // formatted, not after the run.
    if (!o.logPath.empty()) {
        if (std::string problem = LogFileProblem(o.logPath); !problem.empty()) return UsageError("llf", "--log: " + problem);
    }

    CliDrive drive;
    if (!drive.setUp(o.drive, error)) return UsageError("llf", error);
    if (std::string reason = NotAConfigFileReason(o.configPath); !reason.empty())
        return UsageError("llf", "--config: '" + o.configPath + "' " + reason);
    StationContext station;
    const std::string stationFolder = CurrentFolder();
    const std::string settingsFile = stationFolder + "/" + kSettingsFileName;
    station.settings = ReadStationSettings(settingsFile);
    // Warnings are printed in every case. They stop the command only with --strict, with status 2.
    if (const size_t warnings = PrintLoadWarnings(station.settings, settingsFile, o.configPath, stationFolder);
        warnings > 0 && o.strict) {
        std::fprintf(stderr, "llf: not starting: %zu warning%s and --strict\n", warnings, warnings == 1 ? "" : "s");
        return kExitUsage;
    }
    const std::string apVersion = FieldText(station.settings.apVersion);
    // An empty apVersion in the settings falls back to a built-in title that carries
    // kStationVersion.
    station.stationVersionText = !apVersion.empty()
                                     ? apVersion
                                     : "QZ7150 QRT - Date: 2012/11/30 (v" + std::to_string(kStationVersion) + ")";
    const bool productionInfoMode = !o.order.workOrder.empty();
    // The command line decides the mode. Whatever uiMode the settings file held is overwritten
    // here.
    station.settings.uiMode = productionInfoMode ? 1 : 0;
    station.productionInfo = o.order;
    station.productionInfo.pcId = PcId(drive.clock().localTime());

    ProductionConfig loaded;
    if (LoadConfig(drive.trace(), station.settings, o.configPath, loaded) != 1)
        return UsageError("llf", "--config: cannot load the configuration '" + o.configPath + "'");
    // snprintf truncates the path to the size of ownPath and always terminates it.
    std::snprintf(loaded.ownPath, sizeof loaded.ownPath, "%s", o.configPath.c_str());
    // station keeps a pointer to shared, so shared must stay alive until the run and the log
    // writing below are done. Both are in this function's scope.
    SharedConfig shared(loaded);
    station.sharedConfig = &shared;
    // Ports are 1-based on the command line and 0-based in the configuration, so --port 3 stores
    // the serial at index 2.
    if (!o.serial.empty()) shared.setPortSerial(o.port - 1, o.serial);

    const std::string statePath = o.stateDir.empty() ? std::string()
                                                      : o.stateDir + "/port" + std::to_string(o.port) + ".state";
    // A missing state file is not an error: the simulated drive starts fresh and a state file is
    // saved after the run. The --state check in ParseLlfOptions ensures simDrive() here belongs to
    // a --sim drive.
    if (!statePath.empty() && std::filesystem::exists(statePath) &&
        !sim::LoadSimDriveState(*drive.simDrive(), statePath, error)) {
        std::fprintf(stderr, "llf: state file %s: %s\n", statePath.c_str(), error.c_str());
        return kExitUsage;
    }

    if (!drive.open()) {
        std::fprintf(stderr, "llf: cannot open the drive '%s'\n", drive.slot().devicePath);
        return kExitFail;
    }
    PortSlot& slot = drive.slot();
    // The slot's port index must match --port so the run and the log folder use the same port as
    // the serial stored above.
    slot.portIndex = o.port - 1;

    NonInteractiveUi ui;
    LlfEnv env{drive.transport(), ui, station};
    std::string runLog;
    // The run works on a snapshot of the shared configuration taken now. The snapshot taken after
    // the run sees the serial it recorded.
    LlfRun run(env, slot, shared.snapshot(), runLog);
    const int passed = run.run();
    // The drive is closed before its simulated flash is saved and the logs are written.
    drive.close();

    if (!statePath.empty()) {
        std::error_code ec;
        // A folder-creation error is ignored here. If the folder is missing, the save fails and
        // that failure is reported.
        std::filesystem::create_directories(o.stateDir, ec);
        if (!sim::SaveSimDriveState(*drive.simDrive(), statePath, error))
            std::fprintf(stderr, "llf: state file %s not saved: %s\n", statePath.c_str(), error.c_str());
    }
    // The serial the run took is in the shared record now.
    WriteRunLogFile(ui, drive.clock(), station, shared.snapshot(), slot, runLog);

    // This flag is false only when --log was given and the write failed.
    bool logWritten = true;
    if (o.logPath.empty()) {
        std::fwrite(runLog.data(), 1, runLog.size(), stdout);
        std::printf("\n");
    } else if (!WriteLogFile(o.logPath, runLog, error)) {
        std::fprintf(stderr, "llf: cannot write the log to %s: %s\n", o.logPath.c_str(), error.c_str());
        logWritten = false;
    }
    // A pass needs both the run's verdict of 1 and error code 0. Either one alone prints FAIL.
    if (passed == 1 && slot.errorCode == 0) {
        std::printf("RESULT PASS 0x00\n");
        // A pass whose --log file could not be written still prints PASS, but exits with status 1.
        return logWritten ? kExitOk : kExitFail;
    }
    // Error code and location are printed as hexadecimal. For example, code 0x2A at location
    // 0x1000 prints "RESULT FAIL 0x2A location=0x00001000".
    std::printf("RESULT FAIL 0x%02X location=0x%08X\n", unsigned(slot.errorCode), slot.errorLocation);
    return kExitFail;
}

const RegisterCommand reg{"llf", "run one low-level format on a drive and print its log and result", &RunLlf};

}  // namespace
}  // namespace nalor::cli
