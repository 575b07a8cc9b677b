/*
 * Formats epoch milliseconds as local-time text. The result is either a full ISO 8601 stamp with
 * milliseconds and UTC offset, or a plain date or date-time through strftime.
 */
#include "platform/IsoTime.h"

#include <cstdio>
#include <ctime>

namespace nalor {

std::string IsoTimeText(int64_t epochMs) {
    // Floor division keeps the milliseconds in 0..999 before the epoch: -1500 ms gives second -2
    // and millis 500.
    const std::time_t seconds = std::time_t(epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000);
    const int millis = int(epochMs - int64_t(seconds) * 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const long offset = local.tm_gmtoff;
    // The offset's sign is printed apart from its magnitude: -5400 s gives 90 minutes, written
    // -01:30.
    const long offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                  offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

namespace {

std::tm LocalTm(int64_t epochMs) {
    const std::time_t seconds = std::time_t(epochMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

std::string LocalDateText(int64_t epochMs) {
    const std::tm local = LocalTm(epochMs);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string LocalDateTimeText(int64_t epochMs) {
    const std::tm local = LocalTm(epochMs);
    char text[48];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace nalor
