// Profile reader and in-place writer on arbitrary bytes: lookups stay bounded, a written key
// reads back, and the write changes at most one existing line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ProfileFile.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    nalor::ProfileFile profile = nalor::ProfileFile::Parse(text);

    // Names to look up come from the input itself, so found keys are exercised too.
    std::string_view section = "AP_SETTING", key = "CONFIG_FILE_NAME";
    size_t open = text.find('['), close = text.find(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        section = text.substr(open + 1, close - open - 1);
    size_t eq = text.find('=');
    if (eq != std::string_view::npos) {
        size_t lineStart = text.rfind('\n', eq);
        lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        key = text.substr(lineStart, eq - lineStart);
    }

    char small[9];
    std::memset(small, 'X', sizeof small);
    size_t n = profile.readString(section, key, "default-text", small, sizeof small);
    Check(n < sizeof small && small[n] == '\0');
    (void)profile.readInt(section, key, -1);
    (void)profile.getString(section, key, "");

    nalor::ProfileFile updated = profile;
    const std::string value = "v" + std::to_string(size);
    if (updated.setString(section, key, value)) {
        Check(updated.getString(section, key, "") == value);
        // Only one line changes: the bytes the write removed hold no line end.
        const std::string& before = profile.text();
        const std::string& after = updated.text();
        size_t prefix = 0;
        while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
            ++prefix;
        size_t suffix = 0;
        while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
               before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
            ++suffix;
        std::string_view removed(before.data() + prefix, before.size() - prefix - suffix);
        Check(removed.find('\n') == std::string_view::npos);
    }
    return 0;
}
