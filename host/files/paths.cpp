/*
 * Cuts paths at their last separator and joins them with the first of `folderSeparators`, leaving
 * doubled separators and dots as they are.
 */
#include "host/files/paths.h"

namespace talvenor {

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of(folderSeparators);
    if (slash == std::string::npos) {
        return ".";
    }
    // A separator at 0 is the root and is kept: "/a" gives "/", "/a/b" gives "/a".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string leafName(const std::string& path)
{
#if defined(_WIN32)
    // "C:a" gives "a" here, though folderOf finds no separator in it.
    size_t slash = path.find_last_of("\\/:");
#else
    size_t slash = path.find_last_of(folderSeparators);
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) {
        return name;
    }
    char last = folder.back();
    if (last == '/' || last == folderSeparators[0]) {
        return folder + name;
    }
    return folder + folderSeparators[0] + name;
}

// An empty name counts as relative: its name[0] is the null character.
bool isRelative(const std::string& name)
{
#if defined(_WIN32)
    bool drive = name.size() >= 2 && name[1] == ':';
    return !drive && name[0] != '/' && name[0] != '\\';
#else
    return name[0] != '/';
#endif
}

} // namespace talvenor
