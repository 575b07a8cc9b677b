#pragma once
// printf-style text for the ODBT tools' lines and message boxes, of any length.
#include <string>

namespace nalor {

std::string OdbtText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nalor
