#pragma once
// One report file in profile format, read once, changed key by key in memory and written back
// whole. The new text goes to a temporary file that is flushed to the disk and then replaces
// the report (WriteFileWhole), so a reader (the yield display), a full disk or a crash never
// meets a half-written report.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ProfileFile.h"

namespace nalor {

class ReportProfile {
public:
    // A missing file starts empty; one that exists but cannot be read is never written over.
    explicit ReportProfile(std::string path);

    bool exists() const { return exists_; }
    int32_t readInt(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key) const;

    // Line breaks in the value become blanks. False when the profile module refuses the key;
    // the other keys still go in.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    bool setInt(std::string_view section, std::string_view key, int64_t value);

    // Writes every accepted key. False when the file was unreadable (it is left alone), when
    // writing failed (the old report stays whole), or when a set was refused. A report whose
    // keys already held every value set is not rewritten.
    bool save();

private:
    std::string path_;
    ProfileFile profile_;
    std::string loaded_;  // the text as read, to tell whether anything changed
    bool exists_ = false;
    bool unreadable_ = false;
    bool refused_ = false;
};

}  // namespace nalor
