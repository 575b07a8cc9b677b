// Configuration loader on arbitrary files: no crash, every text field terminated within its
// size, and the numbers and patterns of a saved record load back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/ConfigFile.h"
#include "config/StationSettings.h"

namespace {

// Aborting makes libFuzzer record the input as a crash.
void Check(bool condition) {
    if (!condition) std::abort();
}

template <size_t N>
void CheckTerminated(const char (&field)[N]) {
    Check(std::memchr(field, '\0', N) != nullptr);
}

const std::string& TempPath(const char* suffix) {
    static std::string paths[2];
    // There are only two slots, chosen by the first character of the suffix: "in" takes slot 0 and
    // anything else slot 1.
    std::string& p = paths[suffix[0] == 'i' ? 0 : 1];
    if (p.empty()) {
        // A save replaces its file by rename, which a disk file system may flush each time;
        // memory-backed /dev/shm keeps the target fast.
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::is_directory("/dev/shm", ec)
                                        ? std::filesystem::path("/dev/shm")
                                        : std::filesystem::temp_directory_path();
        // The process id keeps files of parallel fuzz workers apart.
        p = (dir /
             ("nalor_config_fuzz_" + std::to_string(getpid()) + "_" + suffix + ".cfg"))
                .string();
        // The cleanup is registered once and removes both files at exit, ignoring errors.
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit([] {
                std::error_code ec;
                for (const std::string& path : paths) std::filesystem::remove(path, ec);
            });
        }
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& in = TempPath("in");
    const std::string& out = TempPath("out");
    std::FILE* f = std::fopen(in.c_str(), "wb");
    // An input that cannot be written to its file is skipped rather than counted as a failure.
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    nalor::NullTrace trace;
    nalor::StationSettings settings;
    // The input size's parity picks asic 0 or 1, so both settings get exercised.
    settings.asic = size % 2 ? 1 : 0;
    nalor::ProductionConfig config;
    // Loading must return 1 for any file content, however malformed.
    Check(nalor::LoadConfig(trace, settings, in, config) == 1);
    CheckTerminated(config.llfPath);
    CheckTerminated(config.dramIniPath);
    CheckTerminated(config.model);
    CheckTerminated(config.firmVer);
    CheckTerminated(config.serial);
    CheckTerminated(config.patFile1);
    CheckTerminated(config.sortIniFileName);
    // The entry at index kMaxTestPatterns, one past the usable patterns, must still be zero after
    // loading.
    Check(config.testPatterns[nalor::kMaxTestPatterns] == 0);

    Check(nalor::SaveConfig(trace, out, config) == 1);
    nalor::ProductionConfig back;
    // Reloading uses the overload without station settings, and the fields compared below must
    // survive the save unchanged.
    Check(nalor::LoadConfig(trace, out, back) == 1);
    Check(back.llfLoadAddr == config.llfLoadAddr && back.llfWriteFunAddr == config.llfWriteFunAddr &&
          back.askSerial == config.askSerial && back.eraseType == config.eraseType &&
          back.loop == config.loop && back.totalDefect == config.totalDefect &&
          back.testMode == config.testMode && back.useFpga == config.useFpga);
    Check(back.testPatterns == config.testPatterns);
    // Formatting the reloaded config must not be longer than formatting the original, so a save
    // and load never grows the text.
    Check(nalor::FormatConfig(back).size() <= nalor::FormatConfig(config).size());
    return 0;
}
