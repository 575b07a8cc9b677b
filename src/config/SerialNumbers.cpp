/*
 * Splits a serial into a text part and a trailing number part, advances the number part in place,
 * and hands each port the serial its drive gets. TakeSerialForPort does all its work inside
 * SharedConfig::update, so the record's mutex is held throughout. With INC_SERIAL it also holds a
 * file lock while it re-reads [ATA] SERIAL, checks it, advances it and saves it. BaseSerialProblem
 * gives one ordered set of base-serial checks, shared by the take and by BaseSerialRefusal. The
 * typed-entry and base-serial checks report refusals through UiPort message boxes.
 */
#include "config/SerialNumbers.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "config/ConfigFile.h"
#include "config/SharedConfig.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/ProfileFile.h"

namespace nalor {

namespace {

// Hexadecimal letters count as digits only in hexadecimal mode, in either case.
bool IsSerialDigit(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9') return true;
    return hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Where the number part starts.
size_t NumPartStart(std::string_view serial, bool hexadecimal) {
    // Scans backwards while characters are digits. Example: "SN1A" gives start 4 in decimal, so
    // the number part is empty; in hexadecimal it gives start 2, so the number part is "1A".
    // "ABC12" in hexadecimal is all digits, so start is 0 and the text part is empty.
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
    // Works from the last character back to the start of the number part. A maximal digit becomes
    // '0' and the carry moves left; any other digit is raised by one and the loop stops. Examples:
    // "SN199" becomes "SN200", and "SN99" becomes "SN00" because the loop ends at start and the
    // carry is lost.
    for (size_t i = next.size(); i > start; --i) {
        char& c = next[i - 1];
        if (hexadecimal && (c == 'f' || c == 'F')) {
            c = '0';
        } else if (!hexadecimal && c == '9') {
            c = '0';
        } else {
            // In hexadecimal, '9' + 1 would be ':', so it jumps straight to 'A'. Lowercase 'a' to
            // 'e' step to the next lowercase letter.
            c = (hexadecimal && c == '9') ? 'A' : char(c + 1);
            break;
        }
    }
    return next;
}

bool SerialRangeUsedUp(std::string_view serial, bool hexadecimal) {
    const std::string num = SerialNumPart(serial, hexadecimal);
    // A serial with no number part is never reported as used up. The callers' NoDigits check
    // catches that case first.
    if (num.empty()) return false;
    for (char c : num) {
        const bool last = hexadecimal ? (c == 'f' || c == 'F') : c == '9';
        if (!last) return false;
    }
    return true;
}

bool IncreaseSerial(TraceSink& trace, ProductionConfig& config) {
    const std::string next = NextSerial(SerialFieldText(config.serial), config.showSerial != 0);
    SetSerialField(config.serial, next);
    // strnlen bounds the path even when all 260 bytes are filled with no NUL. SaveConfig reports
    // success as 1.
    const std::string ownPath(config.ownPath, strnlen(config.ownPath, sizeof config.ownPath));
    return SaveConfig(trace, ownPath, config) == 1;
}

const char* SerialTakeStatusName(SerialTakeStatus status) {
    switch (status) {
        case SerialTakeStatus::Taken: return "taken";
        case SerialTakeStatus::BadPort: return "bad port";
        case SerialTakeStatus::EmptyBase: return "empty base serial";
        case SerialTakeStatus::NoDigits: return "no digits at the tail";
        case SerialTakeStatus::RangeUsedUp: return "serial range used up";
        case SerialTakeStatus::LockFailed: return "configuration file not locked";
        case SerialTakeStatus::FileUnreadable: return "configuration file unreadable";
        case SerialTakeStatus::SaveFailed: return "serial save failed";
    }
    // Reached only for a value outside the enumerators, since the switch names every one.
    return "?";
}

namespace {

// Shared by BaseSerialRefusal, for both an empty base and one with no digits, and by
// CheckBaseSerial.
std::string NoDigitsMessage(std::string_view serial) {
    return "Serial Number = " + std::string(serial) + "\n No digits at the tail.";
}

// Why a base serial cannot be handed out, as a take status; Taken when it can.
SerialTakeStatus BaseSerialProblem(std::string_view serial, bool hexadecimal, bool increases) {
    // The empty test must come first, because an empty serial also has an empty number part and
    // would otherwise read as NoDigits. The range test applies only when the serial will be
    // increased: a base that is never advanced may be the last of its range.
    if (serial.empty()) return SerialTakeStatus::EmptyBase;
    if (SerialNumPart(serial, hexadecimal).empty()) return SerialTakeStatus::NoDigits;
    if (increases && SerialRangeUsedUp(serial, hexadecimal)) return SerialTakeStatus::RangeUsedUp;
    return SerialTakeStatus::Taken;
}

std::string BaseSerialReason(SerialTakeStatus status, std::string_view serial) {
    switch (status) {
        case SerialTakeStatus::EmptyBase:
            return "no base serial number: SERIAL is empty and ASK_SERIAL is clear";
        case SerialTakeStatus::NoDigits:
            return "base serial number " + std::string(serial) + " has no digits at the tail";
        case SerialTakeStatus::RangeUsedUp:
            return "serial range used up: " + std::string(serial) + " is the last serial number of its range";
        // Taken, and any status BaseSerialProblem never returns, give no reason.
        default: return {};
    }
}

}  // namespace

SerialTake TakeSerialForPort(SharedConfig& shared, int port, TraceSink& trace) {
    // Everything from reading the base serial to storing its successor runs under the record's
    // lock (the other workers of this station) and, with INC_SERIAL, the file's lock (other
    // stations and commands on the same file).
    SerialTake result = shared.update([&](ProductionConfig& config) -> SerialTake {
        SerialTake take;
        // Records the status and reason, traces the port 1-based, and returns a copy of take as
        // the result.
        auto fail = [&](SerialTakeStatus status, std::string reason) {
            take.status = status;
            take.reason = std::move(reason);
            NALOR_TRACE(trace, "[TakeSerialForPort] %s (port %d)\n", take.reason.c_str(), port + 1);
            return take;
        };
        // The port is checked before portSerial is indexed. This path traces the raw index rather
        // than going through fail.
        if (port < 0 || port >= int(std::size(config.portSerial))) {
            NALOR_TRACE(trace, "[TakeSerialForPort] no port %d\n", port);
            take.status = SerialTakeStatus::BadPort;
            take.reason = "no port " + std::to_string(port);
            return take;
        }
        // The entered serial is returned as it stands. No base-serial checks are made and no file
        // lock is taken.
        if (config.askSerial != 0) {
            take.serial = SerialFieldText(config.portSerial[port]);
            return take;
        }
        const bool hexadecimal = config.showSerial != 0;
        // With INC_SERIAL clear, every port gets the same base serial. The port's field is set
        // before the check, so a refused take still leaves the serial the drive would have got.
        if (config.incSerial == 0) {
            take.serial = SerialFieldText(config.serial);
            SetSerialField(config.portSerial[port], take.serial);
            const SerialTakeStatus problem = BaseSerialProblem(take.serial, hexadecimal, false);
            if (problem != SerialTakeStatus::Taken) return fail(problem, BaseSerialReason(problem, take.serial));
            return take;
        }

        const std::string ownPath(config.ownPath, strnlen(config.ownPath, sizeof config.ownPath));
        if (ownPath.empty())
            return fail(SerialTakeStatus::FileUnreadable, "the configuration has no file to keep the base serial in");
        const std::string lockPath = LockFileFor(ownPath);
        FileLock lock;
        // The lock is held until the lambda returns, which is after the save below. A wait longer
        // than kSerialLockWaitMs (10000 ms) fails the take.
        if (const int error = lock.acquire(lockPath, std::chrono::milliseconds(kSerialLockWaitMs)); error != 0)
            return fail(SerialTakeStatus::LockFailed, "cannot lock " + lockPath + ": " + FileErrorText(error));

        // The file, not the record, holds the next serial: another station or command may have
        // taken serials from it since this record was loaded.
        std::error_code ec;
        // Only a path that does not exist is written anew. Anything else, such as a directory or a
        // dangling link, must be a regular file that loads; otherwise the take fails. Passing ec
        // makes the filesystem calls report errors instead of throwing.
        if (std::filesystem::symlink_status(ownPath, ec).type() != std::filesystem::file_type::not_found) {
            ProfileFile file;
            if (!std::filesystem::is_regular_file(ownPath, ec) || !ProfileFile::Load(ownPath, file))
                return fail(SerialTakeStatus::FileUnreadable, "cannot read the configuration file " + ownPath);
            char base[kSerialSize];
            // A file without [ATA] SERIAL yields "", which the check below refuses as EmptyBase.
            file.readString("ATA", "SERIAL", "", base);
            SetSerialField(config.serial, base);
        } else {
            NALOR_TRACE(trace, "[TakeSerialForPort] %s is missing: it is written anew from the loaded configuration\n",
                        ownPath.c_str());
        }
        take.serial = SerialFieldText(config.serial);
        SetSerialField(config.portSerial[port], take.serial);
        // Passing true refuses a last-of-range base before its wrapped successor could be saved.
        const SerialTakeStatus problem = BaseSerialProblem(take.serial, hexadecimal, true);
        if (problem != SerialTakeStatus::Taken) return fail(problem, BaseSerialReason(problem, take.serial));

        // The successor is stored in the record first because SaveConfig writes the whole record,
        // so the saved file names the next serial to hand out.
        SetSerialField(config.serial, NextSerial(take.serial, hexadecimal));
        int error = 0;
        if (SaveConfig(trace, ownPath, config, &error) != 1) {
            // The file still names this serial as the next one: the record follows it, and since
            // the run ends before the serial reaches its drive, the next drive may have it.
            SetSerialField(config.serial, take.serial);
            return fail(SerialTakeStatus::SaveFailed, "serial number " + take.serial +
                                                          " not taken: the next one cannot be saved to " + ownPath +
                                                          ": " + FileErrorText(error));
        }
        return take;
    });
    // This is set after update returns, because update's change must not call back into shared
    // while it holds the mutex. An empty reason after a successful take clears the port's earlier
    // failure.
    shared.setSerialTakeFailure(port, result.reason);
    return result;
}

bool TakeSerialForPort(SharedConfig& shared, int port, TraceSink& trace, std::string& serial) {
    SerialTake take = TakeSerialForPort(shared, port, trace);
    serial = std::move(take.serial);
    return take.ok();
}

std::string BaseSerialRefusal(const ProductionConfig& config) {
    if (config.askSerial != 0) return {};
    const std::string serial = SerialFieldText(config.serial);
    // incSerial is passed as the increase flag, so "range used up" is reported only when serials
    // advance.
    switch (BaseSerialProblem(serial, config.showSerial != 0, config.incSerial != 0)) {
        case SerialTakeStatus::EmptyBase:
        case SerialTakeStatus::NoDigits: return NoDigitsMessage(serial);
        case SerialTakeStatus::RangeUsedUp: return "Serial Number = " + serial + "\n Serial number range used up.";
        default: return {};
    }
}

bool CheckBaseSerial(UiPort& ui, std::string_view serial, bool hexadecimal) {
    // Unlike BaseSerialRefusal, an empty serial passes here. Example: "SN-" is refused and "SN-1"
    // passes.
    if (serial.empty() || !SerialNumPart(serial, hexadecimal).empty()) return true;
    ui.messageBox(NoDigitsMessage(serial), kBaseSerialCaption, kBaseSerialIcon);
    return false;
}

SerialEntryCheck ValidateSerialEntry(std::string_view entry) {
    // Checks run in the order empty, characters, length. A long entry with a bad character is
    // therefore reported for the character.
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
    // A message box appears only when the entry is refused.
    if (!check.ok) ui.messageBox(check.message, kSerialEntryCaption, kSerialEntryIcon);
    return check.ok;
}

}  // namespace nalor
