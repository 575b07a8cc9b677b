#pragma once
// Serial numbers: the base serial that advances after every drive, the serial a run takes for
// its port, and the checks of a typed serial and of a base serial before it is saved.
#include <string>
#include <string_view>

#include "config/ProductionConfig.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"

namespace nalor {

class SharedConfig;

// The number part is the longest run of digits at the end ('0'-'9', plus 'a'-'f' and 'A'-'F'
// when hexadecimal); the text part is everything before it. Either may be empty.
std::string SerialTextPart(std::string_view serial, bool hexadecimal);
std::string SerialNumPart(std::string_view serial, bool hexadecimal);

// The serial after serial: its number part plus one at the same length, the carry out of the
// first digit dropped. Hexadecimal: '9' -> 'A', 'f'/'F' -> '0' with carry, any other digit
// keeps its case. A serial without number part comes back unchanged.
std::string NextSerial(std::string_view serial, bool hexadecimal);

// True when serial has a number part that NextSerial would wrap to all zeros (SN99 -> SN00,
// SNff -> SN00 in hexadecimal): the base serial is the last of its range.
bool SerialRangeUsedUp(std::string_view serial, bool hexadecimal);

// Advances config.serial (hexadecimal when showSerial is set) and saves the whole record to
// config.ownPath. True when the save succeeded. The station's take does not use this: it goes
// through the file's lock (TakeSerialForPort).
bool IncreaseSerial(TraceSink& trace, ProductionConfig& config);

// How a take ended; every status but Taken ends the drive's run with kErrSerialSave before the
// serial is written into the drive.
enum class SerialTakeStatus {
    Taken,           // serial is the drive's serial number
    BadPort,         // the port is not 0..15
    EmptyBase,       // ASK_SERIAL clear and no base serial
    NoDigits,        // ASK_SERIAL clear and a base serial without number part
    RangeUsedUp,     // INC_SERIAL set and the base serial is the last of its range
    LockFailed,      // the configuration file's lock could not be had
    FileUnreadable,  // the configuration file exists but could not be read
    SaveFailed,      // the increased base serial could not be written (the file keeps the old)
};
const char* SerialTakeStatusName(SerialTakeStatus status);

struct SerialTake {
    SerialTakeStatus status = SerialTakeStatus::Taken;
    // The serial the drive gets; after a failure the one it would have got (may be empty).
    std::string serial;
    // Empty when taken; otherwise one line for the trace, the run log and the operator.
    std::string reason;
    bool ok() const { return status == SerialTakeStatus::Taken; }
};

// How long a take waits for another process's hold on the configuration file's lock.
inline constexpr int kSerialLockWaitMs = 10000;

// The serial for the drive on port (index 0..15) as the run writes it into the drive.
// - ASK_SERIAL set: the port's entered serial.
// - Otherwise the base serial must be non-empty with digits at its tail. With INC_SERIAL set,
//   the take locks the configuration file against other processes (LockFileFor(ownPath), an
//   flock), re-reads [ATA] SERIAL from the file, refuses a serial whose increase would wrap,
//   writes the whole record with the increased serial (SaveConfig: temporary file, fsync,
//   rename) and only then unlocks; the record's base serial follows the file. So stations and
//   commands sharing one configuration file never hand out a serial twice. A file that does
//   not exist (a record made in memory, or a file removed while the station ran) is created
//   from the record.
// - With INC_SERIAL clear the base serial is used unchanged for every drive.
// The port's per-port serial becomes the serial taken (after a failure, the one the drive would
// have got), and config.serialTakeFailure(port) the reason (empty after a take that succeeded).
// Every failure is traced with "[TakeSerialForPort] ...".
SerialTake TakeSerialForPort(SharedConfig& config, int port, TraceSink& trace);
// The same as a flag: false for every failure (the run then ends with kErrSerialSave).
bool TakeSerialForPort(SharedConfig& config, int port, TraceSink& trace, std::string& serial);

inline constexpr const char* kBaseSerialCaption = "ATA relative strings options";
inline constexpr MessageIcon kBaseSerialIcon = MessageIcon::Exclamation;

// Why a station must not start runs with this configuration, empty when it may. With
// ASK_SERIAL clear: an empty base serial or one without digits at its tail gives "Serial
// Number = %s\n No digits at the tail." (CheckBaseSerial's message); with INC_SERIAL also set, a
// base serial that is the last of its range gives "Serial Number = %s\n Serial number range
// used up.". Shown with kBaseSerialCaption and kBaseSerialIcon.
std::string BaseSerialRefusal(const ProductionConfig& config);

// The settings dialog's check before it saves: an empty serial or one with a number part
// passes; otherwise the operator is told and false comes back.
bool CheckBaseSerial(UiPort& ui, std::string_view serial, bool hexadecimal);

inline constexpr size_t kSerialMaxLength = kSerialSize - 1;
inline constexpr const char* kSerialEntryCaption = "Input Serial Number";
inline constexpr MessageIcon kSerialEntryIcon = MessageIcon::Information;

// The serial prompt's rule for a typed entry: not empty, at most 20 characters, only
// 'A'-'Z', 'a'-'z', '0'-'9', '-', '_' and '.'. message is what the operator is shown when the
// entry is refused (caption kSerialEntryCaption, icon kSerialEntryIcon), empty when accepted.
struct SerialEntryCheck {
    bool ok = false;
    std::string message;
};
SerialEntryCheck ValidateSerialEntry(std::string_view entry);

// ValidateSerialEntry with the refusal shown through ui.
bool CheckSerialEntry(UiPort& ui, std::string_view entry);

}  // namespace nalor
