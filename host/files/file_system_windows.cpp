#include "host/files/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "host/files/file_system_platform.h"
#include "host/files/system_error.h"

namespace talvenor {

namespace {

// An existing file or folder opened with no access rights asked: for its
// attributes only, and folders open too. INVALID_HANDLE_VALUE when it
// cannot be, with the reason in GetLastError.
HANDLE openForAttributes(const std::string& path)
{
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

namespace platform_files {

bool existingIdentity(const std::string& path, uint64_t& device, uint64_t& index)
{
    HANDLE handle = openForAttributes(path);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) {
        return false;
    }
    device = info.dwVolumeSerialNumber;
    index = (uint64_t {info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

std::string comparedName(const std::string& name)
{
    std::string compared = name;
    // Windows file names compare without regard to case.
    for (char& c : compared) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return compared;
}

bool systemReplace(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = windowsErrorText(GetLastError());
        return false;
    }
    return true;
}

int syncFile(std::FILE* file)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    // A console, a pipe or a device (NUL) has nothing to write through.
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK) {
        return 0;
    }
    if (handle == INVALID_HANDLE_VALUE || FlushFileBuffers(handle) == 0) {
        errno = EIO;
        return -1;
    }
    return 0;
}

bool syncFolder(const std::string&, std::string&)
{
    return true;
}

// A new, empty file in `folder` with a name of its own. It is opened with
// FILE_SHARE_DELETE, so that the console event handler can remove it while
// it is still being written (host/files/pending_files.h).
std::FILE* createTemporaryFile(const std::string& folder, const std::string&, std::string& temporary, int& code)
{
    char name[MAX_PATH];
    if (GetTempFileNameA(folder.c_str(), "tlv", 0, name) == 0) {
        code = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    temporary = name;
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        code = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        DeleteFileA(name);
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        code = errno;
        CloseHandle(handle);
        DeleteFileA(name);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        code = errno;
        _close(descriptor);
        DeleteFileA(name);
    }
    return file;
}

// A symbolic link is followed to the file it leads to; one that leads
// nowhere or loops is refused, so that the link is never replaced by a file.
// Every existing file is named by its final path: wine shows a POSIX link as
// a plain file, which only the final path tells apart (a POSIX link that
// leads nowhere is not seen at all there).
bool finalTarget(const std::string& path, std::string& target, std::string& error)
{
    const char* const loops = "it is a symbolic link that leads round in a loop";
    target = path;
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() == ERROR_CANT_RESOLVE_FILENAME) {
            error = loops;
            return false;
        }
        return true;
    }
    bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE handle = openForAttributes(path);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (!link) {
            return true;
        }
        error = code == ERROR_CANT_RESOLVE_FILENAME ? loops : "it is a symbolic link to a file that does not exist";
        return false;
    }
    char resolved[MAX_PATH + 8];
    DWORD length = GetFinalPathNameByHandleA(handle, resolved, sizeof resolved, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    if (length == 0 || length >= sizeof resolved) {
        if (!link) {
            return true;
        }
        error = "it is a symbolic link that cannot be followed";
        return false;
    }
    std::string resolvedPath(resolved, length);
    // \\?\C:\... is C:\..., and \\?\UNC\server\... is \\server\...
    if (resolvedPath.rfind("\\\\?\\UNC\\", 0) == 0) {
        resolvedPath = "\\\\" + resolvedPath.substr(8);
    } else if (resolvedPath.rfind("\\\\?\\", 0) == 0) {
        resolvedPath.erase(0, 4);
    }
    target = resolvedPath;
    return true;
}

std::string linkedPath(const std::string& path)
{
    return path;
}

std::string replacementProblem(const std::string& target)
{
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::string();
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return "the file is read-only";
    }
    // Opening for writing, and closing at once, asks the file's access rules.
    HANDLE handle = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        return code == ERROR_ACCESS_DENIED ? "this user may not write the file"
                                           : "the file cannot be written: " + windowsErrorText(code);
    }
    CloseHandle(handle);
    return std::string();
}

unsigned nameCount(const std::string& target)
{
    HANDLE handle = openForAttributes(target);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok ? static_cast<unsigned>(info.nNumberOfLinks) : 0;
}

} // namespace platform_files

FileKind fileKind(const std::string& path)
{
    std::string device;
    if (deviceNameOf(path, device)) {
        return FileKind::Other;
    }
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0) {
        return FileKind::Missing;
    }
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
        return FileKind::Folder;
    }
    return (info.st_mode & _S_IFMT) == _S_IFREG ? FileKind::Regular : FileKind::Other;
}

bool deviceNameOf(const std::string& path, std::string& device)
{
    size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The name before the first dot, without trailing spaces and dots, is
    // what Windows matches.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) {
        name.pop_back();
    }
    for (char& c : name) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    bool numbered = name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
                    name[3] >= '1' && name[3] <= '9';
    if (numbered || name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") {
        device = name;
        return true;
    }
    return false;
}

bool openFileIsRegular(std::FILE* file)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

// NUL is the null device and CON the console, as natively /dev/null and a
// terminal.
bool isTerminalOrNullDevice(const std::string& path)
{
    std::string device;
    return deviceNameOf(path, device) && (device == "NUL" || device == "CON");
}

bool openFileSize(std::FILE* file, uint64_t& size)
{
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || info.st_size < 0) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace talvenor
