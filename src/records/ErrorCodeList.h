#pragma once
// AP_ErrorCodeList.txt: the texts a production line supplies for the error report, one per
// result code, in section "Error List" under keys "0x%02X". The station only reads it; a code
// without a text, or a missing or garbled file, reads as "Unknow Fail".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ProfileFile.h"

namespace nalor {

inline constexpr const char* kErrorCodeListFileName = "AP_ErrorCodeList.txt";
inline constexpr const char* kErrorCodeListSection = "Error List";
inline constexpr const char* kUnknownFailText = "Unknow Fail";
inline constexpr size_t kErrorTextMax = 255;

class ErrorCodeList {
public:
    // An empty list (every code unknown) when the file cannot be read.
    static ErrorCodeList Load(const std::string& path);
    static ErrorCodeList Parse(std::string_view text);

    bool loaded() const { return loaded_; }
    // The code's text: at most kErrorTextMax characters, cut at a NUL, control characters
    // turned into blanks so that it stays on one report line. "Unknow Fail" for a code without
    // a text.
    std::string text(int32_t code) const;

    // "0x%02X" of the code.
    static std::string Key(int32_t code);

private:
    ProfileFile profile_;
    bool loaded_ = false;
};

// <currentDir>/AP_ErrorCodeList.txt
std::string ErrorCodeListPath(std::string_view currentDir);

}  // namespace nalor
