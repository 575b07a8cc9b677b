#pragma once
// Text into and out of the fixed-size, NUL-terminated fields of the station's records.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace nalor {

// Copies text into the field; false (field unchanged) when it does not fit or holds a NUL.
template <size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
    if (text.size() >= N || text.find('\0') != std::string_view::npos) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// The field's text, never reading past its end.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace nalor
