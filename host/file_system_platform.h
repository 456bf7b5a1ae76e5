// What file_system.cpp asks of the platform, one file each:
// file_system_posix.cpp and file_system_windows.cpp. They also define
// fileKind and openFileSize of file_system.h.
#ifndef TALVENOR_HOST_FILE_SYSTEM_PLATFORM_H
#define TALVENOR_HOST_FILE_SYSTEM_PLATFORM_H

#include <cstdio>
#include <string>

#include "host/file_system.h"

namespace talvenor {
namespace platform_files {

// The characters that end a folder's name in a path.
extern const char* const folderSeparators;

// The identity of an existing file or folder; false when there is none.
bool existingIdentity(const std::string& path, FileIdentity& identity);

// The last component of `path`, as the platform compares names.
std::string leafName(const std::string& path);

// Renames `from` over `to`, replacing it; false with the reason in `error`.
bool systemReplace(const std::string& from, const std::string& to, std::string& error);

// A new, empty file in `folder` with a name of its own, for replacing
// `target` later (the name goes to `temporary`). Null, with the errno-style
// reason in `code`, when none can be created.
std::FILE* createTemporaryFile(const std::string& folder, const std::string& target, std::string& temporary, int& code);

// The file a write to `path` replaces: a symbolic link's target, else `path`.
std::string finalTarget(const std::string& path);

} // namespace platform_files
} // namespace talvenor

#endif
