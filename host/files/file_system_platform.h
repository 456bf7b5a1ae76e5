// What file_system.cpp asks of the platform, one file each:
// file_system_posix.cpp and file_system_windows.cpp. They also define
// fileKind and openFileSize of file_system.h.
#ifndef TALVENOR_HOST_FILES_FILE_SYSTEM_PLATFORM_H
#define TALVENOR_HOST_FILES_FILE_SYSTEM_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace talvenor {
namespace platform_files {

// Who the existing file or folder `path` is (file_system.h's FileIdentity):
// its device and index; false when there is none.
bool existingIdentity(const std::string& path, uint64_t& device, uint64_t& index);

// `name` as the platform compares names: on Windows without regard to case.
std::string comparedName(const std::string& name);

// Renames `from` over `to`, replacing it; false with the reason in `error`.
// On Windows the move is written through to the disk before it returns.
bool systemReplace(const std::string& from, const std::string& to, std::string& error);

// Writes the open file's bytes the system holds through to the disk
// (fdatasync; FlushFileBuffers on Windows): 0, or -1 with errno set. A file
// that is not a regular file (a terminal, a pipe, a device) has nothing to
// write through: 0.
int syncFile(std::FILE* file);

// Writes the folder's entries through to the disk, so that a rename in it
// survives a power cut (fsync of the folder; nothing on Windows, whose move
// wrote through). False with the reason in `error`.
bool syncFolder(const std::string& folder, std::string& error);

// A new, empty file in `folder` with a name of its own, for replacing
// `target` later (the name goes to `temporary`). Null, with the errno-style
// reason in `code`, when none can be created.
std::FILE* createTemporaryFile(const std::string& folder, const std::string& target, std::string& temporary, int& code);

#if !defined(_WIN32)
// A new file with no name in `folder` (O_TMPFILE), with the permissions,
// owner and group createTemporaryFile gives, for replacing `target` later:
// nothing of it is left however the program ends before it is named. Open
// for writing; a second descriptor, `held`, keeps the file while the stream
// is closed and opened again (through /proc/self/fd/HELD). `name` gets the
// short name beside the target that nameUnnamedFile gives it. Null, with
// the errno-style reason in `code`, where the file system or the system
// makes no such file (EOPNOTSUPP, EISDIR, EINVAL) or none can be made.
std::FILE* createUnnamedFile(
    const std::string& folder, const std::string& target, int& held, std::string& name, int& code);

// Gives the unnamed file `held` the name `name` (linkat, which replaces
// nothing): 0, or -1 with errno set. Allocates nothing.
int nameUnnamedFile(int held, const char* name);

// Closes `held`: an unnamed file goes with it.
void releaseUnnamedFile(int held);
#endif

// The file a write to `path` replaces: the file a symbolic link leads to,
// else `path`. False, with the reason in `error`, for a link that leads to
// no file or round in a loop: a write would turn the link into a file.
bool finalTarget(const std::string& path, std::string& target, std::string& error);

// The path a write that opens `path` lands at: symbolic links followed one
// after the other (at most 40), also the last when it leads to no file yet,
// so that a link to a file yet to be made names that file. `path` itself
// when it is no link (on Windows always).
std::string linkedPath(const std::string& path);

// Why the existing file `target` may not be replaced, in words; empty when
// it may (or does not exist): its permissions forbid writing, this user may
// not write it, or a new file could not keep its owner.
std::string replacementProblem(const std::string& target);

// How many names (hard links) the existing file `target` has; 0 when the
// system cannot say.
unsigned nameCount(const std::string& target);

} // namespace platform_files
} // namespace talvenor

#endif
