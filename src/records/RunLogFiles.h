#pragma once
// The files a port worker leaves after a run: the per-port log named by date and time, or in
// UI mode the result file named after the drive's serial number in the log history folder.
// Files are written in text mode: every LF of the log is stored as CR LF.
#include <ctime>
#include <string>
#include <string_view>

#include "platform/PathJoin.h"

#include "platform/Clock.h"
#include "platform/UiPort.h"
#include "transport/ResultCodes.h"

namespace nalor {

inline constexpr const char* kOpenLogFailedText = "open log file failed !!!";
inline constexpr const char* kRepeatedSerialText = "The same serial number repeated LLF 4 times";

// The result code of a drive whose run log or result file cannot be kept: 0x32, the code of a
// serial number that cannot be saved, since in both cases the drive's record is lost. Such a
// drive never passes.
inline constexpr int32_t kErrRunLogLost = kErrSerialSave;

// What a run log says after its last line about the drive's serial number: the one the drive
// took (or was entered for it). A drive without one has no such line.
inline constexpr const char* kRunLogSerialLine = "\r\nSerial Number: ";

// The stem of the result files of a drive that has no serial number (it failed before it took
// one): "(no-serial)(fail).txt", "(no-serial)(fail2).txt", ... A typed serial can never hold
// the brackets, so these names never meet a drive's own.
inline constexpr const char* kNoSerialStem = "(no-serial)";

// What a write did. path is the file written, or the one that could not be created.
struct LogFileWrite {
    bool written = false;
    std::string path;
    bool repeatedSerial = false;  // the fourth name or a later one was taken (result files only)
};


// <currentDir>/<pcId>/PORT<portIndex + 1>; an empty PC ID leaves the port folder directly
// below currentDir.
std::string PortLogFolder(std::string_view currentDir, std::string_view pcId, int portIndex);

// Creates the PC ID folder and its sixteen port folders; false if any is missing afterwards.
bool CreatePortLogFolders(std::string_view currentDir, std::string_view pcId);

// "QZ7150_%Y%m%d_%H%M%S.log".
std::string PortLogFileName(const std::tm& at);

// <basePath>/<"MP" or "RDT" when testMode is nonzero><bom>/<workOrder>/log_history.
std::string LogHistoryFolder(std::string_view basePath, uint32_t testMode, std::string_view bom,
                             std::string_view workOrder);

// Creates the folder and its parents; on failure the operator sees the path under the caption
// "Create Folder Failed!!!" and false comes back.
bool CreateLogHistoryFolder(UiPort& ui, const std::string& folder);

// Every LF becomes CR LF, as a text-mode write stores it.
std::string TextModeBytes(std::string_view text);

// Writes the log into portFolder under the name of clock's local time; a second log in the same
// second gets "_2", "_3", ... before the extension instead of replacing the first. A file that
// cannot be created or written whole (a part is removed) is reported to the operator as
// "open log file failed !!!"; the port worker then fails the drive (kErrRunLogLost).
LogFileWrite WritePortLog(UiPort& ui, Clock& clock, const std::string& portFolder, std::string_view log);

// The result file names for serial, in the order they are tried: SN.txt, SN(1).txt,
// SN(2).txt, SN(3).txt, SN(4).txt ... when passed; SN(fail).txt, SN(fail2).txt, SN(fail3).txt,
// SN(fail4).txt, SN(fail5).txt ... when failed. An empty serial takes kNoSerialStem.
std::string ResultFileName(std::string_view serial, bool passed, int repeat);

// Writes the log under the first of the names that does not exist yet in historyFolder; no
// result file is ever replaced, so every run keeps its record. The name is chosen and the file
// created as one step for every writer of this process (and with exclusive creation against
// anyone else), so two ports reporting the same serial at once never share a name. From the
// fourth name on the operator is told "The same serial number repeated LLF 4 times" unless
// autoHandler is set or the drive has no serial. A serial holding '/' or NUL names no file in
// the folder and is refused as a failed create. A file that cannot be written whole is removed.
LogFileWrite WriteResultFile(UiPort& ui, bool autoHandler, const std::string& historyFolder, std::string_view log,
                             bool passed, std::string_view serial);

}  // namespace nalor
