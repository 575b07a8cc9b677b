#pragma once
// Joining a folder and a name the one way the station does it everywhere.
#include <string>
#include <string_view>

namespace nalor {

// "folder/name"; just the name when the folder is empty; no second '/' when the folder ends
// with one.
inline std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace nalor
