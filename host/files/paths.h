// Paths as text, the one place the host splits and joins them: the
// platform's folder separators ('/', and on Windows '\' as well), a path's
// folder and last name, and whether a name is relative. Nothing here asks
// the file system.
#ifndef TALVENOR_HOST_FILES_PATHS_H
#define TALVENOR_HOST_FILES_PATHS_H

#include <string>

namespace talvenor {

// The characters that end a folder's name in a path.
#if defined(_WIN32)
constexpr const char* folderSeparators = "\\/";
#else
constexpr const char* folderSeparators = "/";
#endif

// The folder part of `path`, without a trailing separator: "." for a bare
// name, the root itself for a name in the root.
std::string folderOf(const std::string& path);

// The last component of `path` (on Windows also after a drive's ':'), as
// it is spelled.
std::string leafName(const std::string& path);

// `name` in `folder`, joined with the platform's separator unless `folder`
// ends in one; `name` alone for an empty folder.
std::string joinPath(const std::string& folder, const std::string& name);

// Whether `name` is relative to the current folder: it starts with no
// separator (and on Windows with no drive).
bool isRelative(const std::string& name);

} // namespace talvenor

#endif
