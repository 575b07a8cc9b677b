/*
 * Shared command-line helpers: a usage-error line and a version line, each returning its exit
 * code, a scan for help or version requests, and two strict parsers that take the whole text as
 * one number. The parsers leave value untouched when they fail.
 */
#include "common/CommandLine.h"

#include <cstdio>

#include "platform/ProgramVersion.h"

namespace nalor::apps {

int ReportUsageError(const std::string& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", program.c_str(), what.c_str(), program.c_str());
    return kExitUsageError;
}

int ReportVersion(const std::string& program) {
    std::printf("%s %s\n", program.c_str(), kProgramVersion);
    return 0;
}

InfoRequest FindInfoRequest(const std::vector<std::string>& args) {
    InfoRequest found = InfoRequest::None;
    for (const std::string& a : args) {
        // This returns at the first help flag, so ["--version", "-h"] still gives Help. --version
        // only sets found, so a -h that comes later can still override it.
        if (a == "--help" || a == "-h") return InfoRequest::Help;
        if (a == "--version") found = InfoRequest::Version;
    }
    return found;
}

bool ParseDecimal(const std::string& text, long min, long max, long& value) {
    // At most 18 digits, so with a 64-bit long, v cannot overflow before the range check. A sign,
    // a space or an empty text fails.
    if (text.empty() || text.size() > 18) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max) return false;
    value = v;
    return true;
}

bool ParseNumber32(const std::string& text, uint32_t& value) {
    // The text needs more than two characters to count as hex, so a bare "0x" is read as decimal
    // and fails at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = hex ? 2 : 0;
    if (text.size() <= start) return false;
    uint64_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        v = v * (hex ? 16 : 10) + uint64_t(digit);
        // This is checked after every digit, so "0x100000000" fails at its last digit and a long
        // decimal never overflows the 64-bit accumulator.
        if (v > 0xFFFFFFFFull) return false;
    }
    value = uint32_t(v);
    return true;
}

}  // namespace nalor::apps
