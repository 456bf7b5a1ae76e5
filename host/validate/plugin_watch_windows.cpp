// The plug-in watch's replacements of Windows functions: the wide and
// descriptor forms of the C runtime's opens and kernel32's own file calls.
#include <windows.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "host/validate/plugin_watch.h"
#include "host/validate/plugin_watch_hooks.h"

namespace talvenor {

namespace {

FILE*(__cdecl* originalWfopen)(const wchar_t*, const wchar_t*) = nullptr;
int(__cdecl* originalOpen)(const char*, int, ...) = nullptr;
int(__cdecl* originalWopen)(const wchar_t*, int, ...) = nullptr;
int(__cdecl* originalWrite)(int, const void*, unsigned) = nullptr;
HANDLE(WINAPI* originalCreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
HANDLE(WINAPI* originalCreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
BOOL(WINAPI* originalDeleteFileA)(LPCSTR) = nullptr;
BOOL(WINAPI* originalDeleteFileW)(LPCWSTR) = nullptr;
BOOL(WINAPI* originalMoveFileA)(LPCSTR, LPCSTR) = nullptr;
BOOL(WINAPI* originalMoveFileW)(LPCWSTR, LPCWSTR) = nullptr;
BOOL(WINAPI* originalWriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

bool writesByMode(const wchar_t* mode)
{
    return mode != nullptr && wcspbrk(mode, L"wa+") != nullptr;
}

bool writesByFlags(int flags)
{
    return (flags & (_O_WRONLY | _O_RDWR | _O_CREAT | _O_TRUNC | _O_APPEND)) != 0;
}

// Whether a CreateFile call may change or make a file.
bool writesByAccess(DWORD access, DWORD disposition, DWORD flags)
{
    const DWORD writing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;
    return (access & writing) != 0 || disposition != OPEN_EXISTING || (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
}

FILE* __cdecl watchedWfopen(const wchar_t* path, const wchar_t* mode)
{
    if (path != nullptr && writesByMode(mode) && !writeAllowed("_wfopen", path)) {
        errno = EACCES;
        return nullptr;
    }
    return originalWfopen(path, mode);
}

int __cdecl watchedOpen(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int mode = (flags & _O_CREAT) != 0 ? va_arg(args, int) : 0;
    va_end(args);
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("_open", path)) {
        errno = EACCES;
        return -1;
    }
    return originalOpen(path, flags, mode);
}

int __cdecl watchedWopen(const wchar_t* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int mode = (flags & _O_CREAT) != 0 ? va_arg(args, int) : 0;
    va_end(args);
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("_wopen", path)) {
        errno = EACCES;
        return -1;
    }
    return originalWopen(path, flags, mode);
}

int __cdecl watchedWrite(int file, const void* data, unsigned size)
{
    noteHandedOver(data);
    return originalWrite(file, data, size);
}

HANDLE WINAPI watchedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
    DWORD disposition, DWORD flags, HANDLE pattern)
{
    if (path != nullptr && writesByAccess(access, disposition, flags) && !writeAllowed("CreateFileA", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return originalCreateFileA(path, access, share, security, disposition, flags, pattern);
}

HANDLE WINAPI watchedCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
    DWORD disposition, DWORD flags, HANDLE pattern)
{
    if (path != nullptr && writesByAccess(access, disposition, flags) && !writeAllowed("CreateFileW", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return originalCreateFileW(path, access, share, security, disposition, flags, pattern);
}

BOOL WINAPI watchedDeleteFileA(LPCSTR path)
{
    if (path != nullptr && !writeAllowed("DeleteFileA", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalDeleteFileA(path);
}

BOOL WINAPI watchedDeleteFileW(LPCWSTR path)
{
    if (path != nullptr && !writeAllowed("DeleteFileW", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalDeleteFileW(path);
}

BOOL WINAPI watchedMoveFileA(LPCSTR from, LPCSTR to)
{
    if (from != nullptr && to != nullptr && (!writeAllowed("MoveFileA", from) || !writeAllowed("MoveFileA", to))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalMoveFileA(from, to);
}

BOOL WINAPI watchedMoveFileW(LPCWSTR from, LPCWSTR to)
{
    if (from != nullptr && to != nullptr && (!writeAllowed("MoveFileW", from) || !writeAllowed("MoveFileW", to))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalMoveFileW(from, to);
}

BOOL WINAPI watchedWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    noteHandedOver(data);
    return originalWriteFile(file, data, size, written, overlapped);
}

} // namespace

void addPlatformHooks(std::vector<ImportHook>& hooks)
{
    hooks.insert(hooks.end(), {
                                  importHook("_wfopen", watchedWfopen, originalWfopen),
                                  importHook("_open", watchedOpen, originalOpen),
                                  importHook("_wopen", watchedWopen, originalWopen),
                                  importHook("_write", watchedWrite, originalWrite),
                                  importHook("CreateFileA", watchedCreateFileA, originalCreateFileA),
                                  importHook("CreateFileW", watchedCreateFileW, originalCreateFileW),
                                  importHook("DeleteFileA", watchedDeleteFileA, originalDeleteFileA),
                                  importHook("DeleteFileW", watchedDeleteFileW, originalDeleteFileW),
                                  importHook("MoveFileA", watchedMoveFileA, originalMoveFileA),
                                  importHook("MoveFileW", watchedMoveFileW, originalMoveFileW),
                                  importHook("WriteFile", watchedWriteFile, originalWriteFile),
                              });
}

} // namespace talvenor
