#include "config/SerialNumbers.h"

#include <cstring>
#include <iterator>

#include "config/ConfigFile.h"
#include "config/SharedConfig.h"

namespace nalor {

namespace {

bool IsSerialDigit(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9') return true;
    return hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Where the number part starts.
size_t NumPartStart(std::string_view serial, bool hexadecimal) {
    size_t start = serial.size();
    while (start > 0 && IsSerialDigit(serial[start - 1], hexadecimal)) --start;
    return start;
}

bool IsSerialEntryChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

std::string SerialTextPart(std::string_view serial, bool hexadecimal) {
    return std::string(serial.substr(0, NumPartStart(serial, hexadecimal)));
}

std::string SerialNumPart(std::string_view serial, bool hexadecimal) {
    return std::string(serial.substr(NumPartStart(serial, hexadecimal)));
}

std::string NextSerial(std::string_view serial, bool hexadecimal) {
    std::string next(serial);
    const size_t start = NumPartStart(serial, hexadecimal);
    for (size_t i = next.size(); i > start; --i) {
        char& c = next[i - 1];
        if (hexadecimal && (c == 'f' || c == 'F')) {
            c = '0';
        } else if (!hexadecimal && c == '9') {
            c = '0';
        } else {
            c = (hexadecimal && c == '9') ? 'A' : char(c + 1);
            break;
        }
    }
    return next;
}

bool IncreaseSerial(TraceSink& trace, ProductionConfig& config) {
    const std::string next = NextSerial(SerialFieldText(config.serial), config.showSerial != 0);
    SetSerialField(config.serial, next);
    const std::string ownPath(config.ownPath, strnlen(config.ownPath, sizeof config.ownPath));
    return SaveConfig(trace, ownPath, config) == 1;
}

bool TakeSerialForPort(SharedConfig& shared, int port, TraceSink& trace, std::string& serial) {
    serial.clear();
    return shared.update([&](ProductionConfig& config) -> bool {
        if (port < 0 || port >= int(std::size(config.portSerial))) {
            NALOR_TRACE(trace, "[TakeSerialForPort] no port %d\n", port);
            return false;
        }
        if (config.askSerial != 0) {
            serial = SerialFieldText(config.portSerial[port]);
            return true;
        }
        serial = SerialFieldText(config.serial);
        if (serial.empty()) return true;
        SetSerialField(config.portSerial[port], serial);
        if (config.incSerial == 0) return true;
        // The whole take, increase and save runs under the lock, so no two ports get the same
        // base serial. When the save fails the base serial goes back to the value this run
        // took: the run ends with 50 and never writes that serial into its drive, so the next
        // drive may have it, the file and the record stay alike, and no number is skipped.
        if (!IncreaseSerial(trace, config)) {
            SetSerialField(config.serial, serial);
            return false;
        }
        return true;
    });
}

bool CheckBaseSerial(UiPort& ui, std::string_view serial, bool hexadecimal) {
    if (serial.empty() || !SerialNumPart(serial, hexadecimal).empty()) return true;
    ui.messageBox("Serial Number = " + std::string(serial) + "\n No digits at the tail.",
                  "ATA relative strings options", MessageIcon::Exclamation);
    return false;
}

SerialEntryCheck ValidateSerialEntry(std::string_view entry) {
    if (entry.empty()) return {false, "Please input Serial Number!"};
    for (char c : entry) {
        if (!IsSerialEntryChar(c)) return {false, std::string("Illgal Serial Number character = '") + c + "'"};
    }
    // The dialog's field holds no more; a typed or scripted answer that is longer is refused
    // rather than cut.
    if (entry.size() > kSerialMaxLength) return {false, "MAX length = 20."};
    return {true, {}};
}

bool CheckSerialEntry(UiPort& ui, std::string_view entry) {
    const SerialEntryCheck check = ValidateSerialEntry(entry);
    if (!check.ok) ui.messageBox(check.message, kSerialEntryCaption, kSerialEntryIcon);
    return check.ok;
}

}  // namespace nalor
