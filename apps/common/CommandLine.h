#pragma once
// What every station program does with its command line the same way: one-line argument errors
// that point at --help, --version, and strict number parsing.
#include <cstdint>
#include <string>
#include <vector>

namespace nalor::apps {

inline constexpr int kExitUsageError = 2;

// "<program>: <what> (see '<program> --help')" as one line on standard error; returns
// kExitUsageError. program is what the user typed, e.g. "nalor-cli llf".
int ReportUsageError(const std::string& program, const std::string& what);
// "<program> <version>" on standard output; returns 0.
int ReportVersion(const std::string& program);

enum class InfoRequest { None, Help, Version };
// --help (or -h) anywhere among args wins over --version; both win over everything else.
InfoRequest FindInfoRequest(const std::vector<std::string>& args);

// The whole text as a decimal number from min to max.
bool ParseDecimal(const std::string& text, long min, long max, long& value);
// The whole text as a decimal or 0x-prefixed hexadecimal number that fits 32 bits.
bool ParseNumber32(const std::string& text, uint32_t& value);

}  // namespace nalor::apps
