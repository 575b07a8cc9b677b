#pragma once
// Joining a folder and a name the one way the station does it everywhere.
#include <string>
#include <string_view>

namespace nalor {

// "folder/name"; just the name when the folder is empty, just the folder when the name is;
// no second '/' when the folder ends with one.
inline std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (name.empty()) return path;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// A path as the station reads it: a relative one is taken from base (the station folder), an
// absolute one, or any path when base is empty, as it stands.
inline std::string ResolvePath(std::string_view base, std::string_view path) {
    if (base.empty() || path.empty() || path.front() == '/') return std::string(path);
    return JoinPath(base, path);
}

}  // namespace nalor
