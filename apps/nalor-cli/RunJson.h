#pragma once
// A small JSON writer for the run command's report: objects, arrays, strings, numbers, booleans.
// Strings are escaped (quotes, backslashes, control characters; bytes that are not valid UTF-8
// become U+FFFD), so drive and file texts never break the document.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nalor::cli {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The key of the next value inside an object.
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(int64_t number);
    JsonWriter& value(uint64_t number);
    JsonWriter& value(int number) { return value(int64_t(number)); }
    JsonWriter& value(unsigned number) { return value(uint64_t(number)); }
    // Fixed-point with the given number of decimals; not-a-number and infinities become null.
    JsonWriter& value(double number, int decimals);
    JsonWriter& value(bool flag);
    JsonWriter& null();

    const std::string& text() const { return out_; }

private:
    void separate();

    std::string out_;
    std::vector<bool> first_;  // per open container: no member written yet
    bool afterKey_ = false;
};

// text as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);

}  // namespace nalor::cli
