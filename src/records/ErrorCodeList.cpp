/*
 * Looks up the report text for a result code in a profile read from a file or from text, keyed by
 * the code in hex, and makes the text fit on one report line.
 */
#include "records/ErrorCodeList.h"

#include <cstdio>

#include "records/RunLogFiles.h"

namespace nalor {

ErrorCodeList ErrorCodeList::Load(const std::string& path) {
    ErrorCodeList list;
    list.loaded_ = ProfileFile::Load(path, list.profile_);
    return list;
}

ErrorCodeList ErrorCodeList::Parse(std::string_view text) {
    ErrorCodeList list;
    list.profile_ = ProfileFile::Parse(text);
    list.loaded_ = true;
    return list;
}

std::string ErrorCodeList::Key(int32_t code) {
    char key[16];
    // The cast prints negative codes as 32-bit hex: 5 gives "0x05", 0x1A3 gives "0x1A3", and -1
    // gives "0xFFFFFFFF", which still fits the 16-byte key.
    std::snprintf(key, sizeof key, "0x%02X", static_cast<unsigned>(code));
    return key;
}

std::string ErrorCodeList::text(int32_t code) const {
    char buffer[kErrorTextMax + 1];
    profile_.readString(kErrorCodeListSection, Key(code), "", buffer, sizeof buffer);
    std::string out(buffer);
    bool blank = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
        if (c != ' ') blank = false;
    }
    // A text that is empty or holds only blanks and control characters, such as "\t\r", reads as
    // kUnknownFailText.
    return blank ? std::string(kUnknownFailText) : out;
}

std::string ErrorCodeListPath(std::string_view currentDir) { return JoinPath(currentDir, kErrorCodeListFileName); }

}  // namespace nalor
