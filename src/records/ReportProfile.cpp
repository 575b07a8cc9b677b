#include "records/ReportProfile.h"

#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"

namespace nalor {

namespace fs = std::filesystem;

ReportProfile::ReportProfile(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    exists_ = fs::symlink_status(path_, ec).type() != fs::file_type::not_found;
    if (exists_ && !ProfileFile::Load(path_, profile_)) unreadable_ = true;
    loaded_ = profile_.text();
}

int32_t ReportProfile::readInt(std::string_view section, std::string_view key) const {
    return profile_.readInt(section, key, 0);
}

std::string ReportProfile::readString(std::string_view section, std::string_view key) const {
    return profile_.getString(section, key, "");
}

bool ReportProfile::set(std::string_view section, std::string_view key, std::string_view value) {
    // A line break inside a value would end its line; the report keeps the rest of the text.
    std::string oneLine(value);
    for (char& c : oneLine) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    const bool ok = profile_.setString(section, key, oneLine);
    refused_ = refused_ || !ok;
    return ok;
}

bool ReportProfile::setInt(std::string_view section, std::string_view key, int64_t value) {
    return set(section, key, std::to_string(value));
}

bool ReportProfile::save() {
    if (unreadable_) return false;
    // A report whose keys all held their values already is left as it is on the disk.
    if (exists_ && profile_.text() == loaded_) return !refused_;
    if (WriteFileWhole(path_, profile_.text()) != 0) return false;
    exists_ = true;
    loaded_ = profile_.text();
    return !refused_;
}

}  // namespace nalor
