#include "records/RunLogFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "llf/PortSlot.h"
#include "platform/PathJoin.h"

namespace nalor {

namespace fs = std::filesystem;

namespace {

// Result files of every port go through here: the name is chosen and the file written while
// it is held.
std::mutex& ResultFileMutex() {
    static std::mutex mutex;
    return mutex;
}

void ShowLogMessage(UiPort& ui, const char* text) { ui.messageBox(text, "", MessageIcon::Exclamation); }

// Writes all of bytes to the new file path and closes f; false if any of it failed, and then
// the part written is removed: a shortened log must not pass for a drive's record.
bool WriteAndClose(std::FILE* f, const std::string& path, std::string_view bytes) {
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace

std::string PortLogFolder(std::string_view currentDir, std::string_view pcId, int portIndex) {
    return JoinPath(JoinPath(currentDir, pcId), "PORT" + std::to_string(portIndex + 1));
}

bool CreatePortLogFolders(std::string_view currentDir, std::string_view pcId) {
    bool ok = true;
    for (int port = 0; port < kPortCount; ++port) {
        const fs::path folder(PortLogFolder(currentDir, pcId, port));
        std::error_code ec;
        fs::create_directories(folder, ec);
        ok = fs::is_directory(folder, ec) && ok;
    }
    return ok;
}

std::string PortLogFileName(const std::tm& at) {
    char name[64];
    if (std::strftime(name, sizeof name, "QZ7150_%Y%m%d_%H%M%S.log", &at) == 0) return "QZ7150_.log";
    return name;
}

std::string LogHistoryFolder(std::string_view basePath, uint32_t testMode, std::string_view bom,
                             std::string_view workOrder) {
    std::string type = testMode != 0 ? "RDT" : "MP";
    type += bom;
    return JoinPath(JoinPath(JoinPath(basePath, type), workOrder), "log_history");
}

bool CreateLogHistoryFolder(UiPort& ui, const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder, ec)) return true;
    ui.messageBox(folder, "Create Folder Failed!!!", MessageIcon::Exclamation);
    return false;
}

std::string TextModeBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

LogFileWrite WritePortLog(UiPort& ui, Clock& clock, const std::string& portFolder, std::string_view log) {
    // Two runs that end within the same second on one port would share the name and the second
    // log would replace the first: the later one gets "_2", "_3", ... before the extension.
    constexpr int kMaxSameSecond = 100;
    LogFileWrite result;
    const std::string name = PortLogFileName(clock.localTime());
    const std::string stem = name.substr(0, name.size() - 4);  // without ".log"
    for (int n = 1; n <= kMaxSameSecond && !result.written; ++n) {
        result.path = JoinPath(portFolder, n == 1 ? name : stem + "_" + std::to_string(n) + ".log");
        std::FILE* f = std::fopen(result.path.c_str(), "wbx");
        if (f != nullptr) {
            result.written = WriteAndClose(f, result.path, TextModeBytes(log));
            break;
        }
        if (errno != EEXIST) break;
    }
    if (!result.written) ShowLogMessage(ui, kOpenLogFailedText);
    return result;
}

std::string ResultFileName(std::string_view serial, bool passed, int repeat) {
    std::string name = serial.empty() ? std::string(kNoSerialStem) : std::string(serial);
    if (passed) {
        name += repeat == 0 ? std::string() : "(" + std::to_string(repeat) + ")";
    } else {
        name += repeat == 0 ? std::string("(fail)") : "(fail" + std::to_string(repeat + 1) + ")";
    }
    return name + ".txt";
}

LogFileWrite WriteResultFile(UiPort& ui, bool autoHandler, const std::string& historyFolder, std::string_view log,
                             bool passed, std::string_view serial) {
    constexpr int kFourthName = 3;
    // Far more runs of one serial than a line makes; beyond it the folder is not usable.
    constexpr int kMaxRepeat = 100000;
    LogFileWrite result;
    const bool nameable = serial.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
    if (nameable) {
        const std::string bytes = TextModeBytes(log);
        std::lock_guard lock(ResultFileMutex());
        for (int repeat = 0; repeat < kMaxRepeat; ++repeat) {
            result.path = JoinPath(historyFolder, ResultFileName(serial, passed, repeat));
            // Only ever created new: an earlier run's record stays as it is.
            errno = 0;
            std::FILE* f = std::fopen(result.path.c_str(), "wbx");
            if (!f) {
                if (errno == EEXIST) continue;
                break;
            }
            result.repeatedSerial = repeat >= kFourthName && !serial.empty();
            result.written = WriteAndClose(f, result.path, bytes);
            break;
        }
    } else {
        result.path = JoinPath(historyFolder, ResultFileName(serial, passed, 0));
    }
    if (result.repeatedSerial && !autoHandler) ShowLogMessage(ui, kRepeatedSerialText);
    if (!result.written) ShowLogMessage(ui, kOpenLogFailedText);
    return result;
}

}  // namespace nalor
