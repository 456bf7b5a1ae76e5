/*
 * Answers what a path names, which file it is and how large an open file is, and makes and renames
 * the temporary files that replace others, through Win32 and the C runtime. The functions share no
 * state and report failure by their return value, with a reason in words or an errno-style code
 * where a parameter takes one. For a replacement, createTemporaryFile comes first and
 * systemReplace last, after the stream is closed.
 */
#include "host/file_system.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "host/file_system_platform.h"
#include "host/system_error.h"

namespace talvenor {

namespace platform_files {

const char* const folderSeparators = "\\/";

bool existingIdentity(const std::string& path, FileIdentity& identity)
{
    // No access rights asked: attributes only, and folders open too.
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    // Closed before the result is looked at, so that both outcomes give the handle back.
    CloseHandle(handle);
    if (!ok) {
        return false;
    }
    identity.exists = true;
    identity.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined:
    // halves 1 and 2 give 0x100000002.
    identity.index = (uint64_t {info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

std::string leafName(const std::string& path)
{
    // A colon ends the folder part too: "C:a.txt" gives "a.txt". A path that ends in a separator
    // gives an empty name.
    size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Windows file names compare without regard to case.
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

bool systemReplace(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        error = windowsErrorText(GetLastError());
        return false;
    }
    return true;
}

// A new, empty file in `folder` with a name of its own.
std::FILE* createTemporaryFile(const std::string& folder, const std::string&, std::string& temporary, int& code)
{
    char name[MAX_PATH];
    // With 0 as its number the call creates the file as well as naming it, so the name is already
    // taken when fopen opens it.
    if (GetTempFileNameA(folder.c_str(), "tlv", 0, name) == 0) {
        code = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    temporary = name;
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        code = errno;
        // The empty file exists by now and must go; errno is saved first, before another call can
        // change it.
        DeleteFileA(name);
    }
    return file;
}

std::string finalTarget(const std::string& path)
{
    return path;
}

} // namespace platform_files

FileKind fileKind(const std::string& path)
{
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0) {
        return FileKind::Missing;
    }
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
        return FileKind::Folder;
    }
    return (info.st_mode & _S_IFMT) == _S_IFREG ? FileKind::Regular : FileKind::Other;
}

bool openFileSize(std::FILE* file, uint64_t& size)
{
    struct _stat64 info;
    // A negative size is refused, as the cast below would turn it into a huge one.
    if (_fstat64(_fileno(file), &info) != 0 || info.st_size < 0) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace talvenor
