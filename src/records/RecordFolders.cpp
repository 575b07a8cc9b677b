#include "records/RecordFolders.h"

#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/FolderAccess.h"

namespace nalor {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The first path from the root down to folder that exists and is not a folder (a symbolic
// link counts as what it points to); empty when there is none.
fs::path FileInTheWay(const fs::path& folder) {
    fs::path prefix;
    for (const fs::path& part : folder) {
        prefix /= part;
        std::error_code ec;
        const fs::file_status st = fs::status(prefix, ec);
        if (st.type() == fs::file_type::not_found) return {};
        if (ec) return {};  // looked at below, with the error it gives
        if (st.type() != fs::file_type::directory) return prefix;
    }
    return {};
}

// The nearest folder at or above folder that exists.
fs::path ExistingFolderAtOrAbove(const fs::path& folder) {
    fs::path at = folder;
    std::error_code ec;
    while (!at.empty() && !fs::exists(at, ec)) {
        const fs::path up = at.parent_path();
        if (up == at) break;
        at = up;
    }
    return at.empty() ? fs::path(".") : at;
}

}  // namespace

std::string RecordFolderProblem(const std::string& folderText, bool create, uint64_t minFreeBytes) {
    const fs::path folder = folderText.empty() ? fs::path(".") : fs::path(folderText);
    const std::string name = Quoted(folder);
    if (const fs::path blocker = FileInTheWay(folder); !blocker.empty()) {
        if (blocker == folder) return name + " is a file, not a folder";
        return "the folder " + name + " cannot be made: " + Quoted(blocker) + " is a file, not a folder";
    }

    // Where the files go, or where the folder will be made.
    fs::path judged = folder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (create) {
            fs::create_directories(folder, ec);
            std::error_code again;
            if (!fs::is_directory(folder, again)) {
                const std::string why = ec ? ec.message() : std::string("it is not there afterwards");
                return "the folder " + name + " cannot be made: " + why;
            }
        } else {
            judged = ExistingFolderAtOrAbove(folder);
        }
    }
    if (const int error = FolderWriteError(judged.string()); error != 0) {
        if (judged != folder)
            return "the folder " + name + " cannot be made in " + Quoted(judged) + ": " + FileErrorText(error);
        return "the folder " + name + " cannot be written: " + FileErrorText(error);
    }
    uint64_t freeBytes = 0;
    if (const int error = FreeBytes(judged.string(), freeBytes); error != 0)
        return "the folder " + name + " cannot be written: " + FileErrorText(error);
    if (freeBytes < minFreeBytes) {
        return "the folder " + name + " has " + std::to_string(freeBytes >> 20) + " MB free; the station needs " +
               std::to_string(minFreeBytes >> 20) + " MB to keep its records";
    }
    return {};
}

std::string RecordFoldersProblem(const std::vector<std::string>& folders, bool create, uint64_t minFreeBytes) {
    for (const std::string& folder : folders) {
        std::string problem = RecordFolderProblem(folder, create, minFreeBytes);
        if (!problem.empty()) return problem;
    }
    return {};
}

}  // namespace nalor
