#pragma once
// Error_ICT.txt: a header and one line per failed drive with the time, the port, the serial
// number, the result code and the line's text for it from AP_ErrorCodeList.txt. Written in
// text mode (every LF stored as CR LF).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "records/ErrorCodeList.h"

namespace nalor {

inline constexpr const char* kErrorListFileName = "Error_ICT.txt";
inline constexpr size_t kReportSerialMax = 20;

// The header as it is written into a new error list.
std::string ErrorListHeader();

// "[%Y-%m-%d %H:%M:%S]  Tester:%02d  SN:%s = 0x%02X : %s\n" with portIndex + 1. The serial is
// cut to 20 characters and at a NUL, control characters become blanks.
std::string ErrorListLine(const std::tm& at, int portIndex, std::string_view serial, int32_t errorCode,
                          std::string_view text);

// Open: a missing list is created with its header. False when it is missing afterwards.
bool OpenErrorList(const std::string& path);

// Appends the run's line. A list that has gone missing since the open is created again with
// its header first, so no failure goes unrecorded. False when the line could not be written.
bool UpdateErrorList(const std::string& path, const ErrorCodeList& texts, const std::tm& now, int32_t errorCode,
                     int portIndex, std::string_view serial);

}  // namespace nalor
