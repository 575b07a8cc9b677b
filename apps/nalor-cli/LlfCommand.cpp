// nalor-cli llf: one low-level format of one drive with a production configuration, printing
// the run log and the verdict.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CliDrive.h"
#include "config/ConfigFile.h"
#include "llf/LlfRun.h"
#include "llf/StationContext.h"
#include "platform/UiPort.h"

namespace nalor::cli {
namespace {

void PrintHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: nalor-cli llf (--sim PROFILE | --device PATH) --config FILE.cfg [--port N]\n"
                 "                     [--serial SN] [--trace]\n"
                 "Runs one low-level format on the drive with the configuration, prints the run log\n"
                 "and then one of\n"
                 "  RESULT PASS 0x00\n"
                 "  RESULT FAIL 0x%%02X location=0x%%08X\n"
                 "Relative paths in the configuration are taken from the current directory (the\n"
                 "station folder).\n\n"
                 "%s"
                 "  --config FILE     the production configuration (.cfg)\n"
                 "  --port N          the station port, 1 to %d (default 1)\n"
                 "  --serial SN       the drive's serial number (at most %zu characters)\n"
                 "  --help            this text\n\n"
                 "Exit status: 0 pass, 1 fail or the drive cannot be opened, 2 bad arguments or a\n"
                 "configuration that cannot be loaded.\n",
                 DriveOptionsHelp(), kPortCount, kSerialSize - 1);
}

// A whole decimal number in [1, kPortCount], or 0.
int ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 2) return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= kPortCount ? value : 0;
}

// The value after args[i], once; false with error set otherwise.
bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string& target, bool& seen,
               std::string& error) {
    if (i + 1 >= args.size() || seen) {
        error = args[i] + (seen ? " given twice" : " needs a value");
        return false;
    }
    seen = true;
    target = args[++i];
    return true;
}

int RunLlf(const std::vector<std::string>& args) {
    DriveOptions options;
    std::string configPath, portText, serial;
    bool configSeen = false, portSeen = false, serialSeen = false;
    std::string error;
    for (size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            PrintHelp(stdout);
            return kExitOk;
        }
        if (a == "--config") {
            TakeValue(args, i, configPath, configSeen, error);
        } else if (a == "--port") {
            TakeValue(args, i, portText, portSeen, error);
        } else if (a == "--serial") {
            TakeValue(args, i, serial, serialSeen, error);
        } else {
            const OptionTaken taken = TakeDriveOption(args, i, options, error);
            if (taken == OptionTaken::No) error = "unexpected argument '" + a + "'";
        }
    }
    const int port = portSeen ? ParsePort(portText) : 1;
    if (error.empty() && configPath.empty()) error = "--config FILE is required";
    if (error.empty() && port == 0) error = "--port takes a number from 1 to " + std::to_string(kPortCount);
    if (error.empty() && serial.size() >= kSerialSize)
        error = "--serial takes at most " + std::to_string(kSerialSize - 1) + " characters";
    if (!error.empty()) {
        std::fprintf(stderr, "llf: %s\n\n", error.c_str());
        PrintHelp(stderr);
        return kExitUsage;
    }

    CliDrive drive;
    if (!drive.setUp(options, error)) {
        std::fprintf(stderr, "llf: %s\n", error.c_str());
        return kExitUsage;
    }
    ProductionConfig config;
    if (LoadConfig(drive.trace(), configPath, config) != 1) {
        std::fprintf(stderr, "llf: cannot load the configuration '%s'\n", configPath.c_str());
        return kExitUsage;
    }
    serial.copy(config.portSerial[port - 1], kSerialSize - 1);
    config.portSerial[port - 1][serial.size()] = '\0';

    if (!drive.open()) {
        std::fprintf(stderr, "llf: cannot open the drive '%s'\n", drive.slot().devicePath);
        return kExitFail;
    }
    PortSlot& slot = drive.slot();
    slot.portIndex = port - 1;

    NonInteractiveUi ui;
    StationContext station;
    station.stationVersionText = "QZ7150 QRT - Date: 2012/11/30 (v" + std::to_string(kStationVersion) + ")";
    LlfEnv env{drive.transport(), ui, station};
    std::string runLog;
    LlfRun run(env, slot, config, runLog);
    const int passed = run.run();

    std::fwrite(runLog.data(), 1, runLog.size(), stdout);
    std::printf("\n");
    if (passed == 1 && slot.errorCode == 0) {
        std::printf("RESULT PASS 0x00\n");
        return kExitOk;
    }
    std::printf("RESULT FAIL 0x%02X location=0x%08X\n", unsigned(slot.errorCode), slot.errorLocation);
    return kExitFail;
}

const RegisterCommand reg{"llf", "run one low-level format on a drive and print its log and result", &RunLlf};

}  // namespace
}  // namespace nalor::cli
