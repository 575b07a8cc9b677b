#pragma once
// Times in records meant for other programs: ISO 8601 in local time with its offset.
#include <cstdint>
#include <string>

namespace nalor {

// "2026-12-13T08:05:03.120+01:00" for milliseconds since the Unix epoch.
std::string IsoTimeText(int64_t epochMs);
// Local date "2026-12-13", and local date and time "2026-12-13 08:05:03".
std::string LocalDateText(int64_t epochMs);
std::string LocalDateTimeText(int64_t epochMs);

}  // namespace nalor
