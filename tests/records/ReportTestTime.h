#pragma once
// A fixed local time for report tests.
#include <ctime>

namespace nalor::testing {

inline std::tm ReportTestTime(int hour = 5, int minute = 6, int second = 7) {
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 2;
    at.tm_mday = 4;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    return at;
}

}  // namespace nalor::testing
