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

// Advances config.serial (hexadecimal when showSerial is set) and saves the whole record to
// config.ownPath. True when the save succeeded.
bool IncreaseSerial(TraceSink& trace, ProductionConfig& config);

// The serial for the drive on port (index 0..15) as the run writes it into the drive.
// False when the increased base serial could not be saved or the port is out of range (the run
// then ends with kErrSerialSave); serial is set in every case (empty on a bad port).
bool TakeSerialForPort(SharedConfig& config, int port, TraceSink& trace, std::string& serial);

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
