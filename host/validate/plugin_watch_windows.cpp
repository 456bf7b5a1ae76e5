// The plug-in watch's replacements of Windows functions: the wide, checked
// and shared forms of the C runtime's opens and its other allocating calls,
// kernel32's own file, heap and memory calls, the calls that install an
// exception handler, and look-ups by name.
#include <windows.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "host/validate/child_process.h"
#include "host/validate/plugin_watch.h"
#include "host/validate/plugin_watch_hooks.h"

namespace talvenor {

namespace {

// Stands between the plug-in and the Windows and C runtime calls it imports, through replacements
// that addPlatformHooks lists beside the pointers they call on through. File calls that could
// write are put to writeAllowed, and a refusal is answered in the style of the function called:
// errno, a returned error code, or the thread's last error. Allocating and freeing calls keep the
// shared record of blocks up to date. Calls that install a fault handler are reported through
// noteExceptionHandlerInstalled and still carried out. A pointer is null until its function is
// found, so no replacement may be called before that.
FILE*(__cdecl* originalWfopen)(const wchar_t*, const wchar_t*) = nullptr;
int(__cdecl* originalOpen)(const char*, int, ...) = nullptr;
int(__cdecl* originalWopen)(const wchar_t*, int, ...) = nullptr;
errno_t(__cdecl* originalFopenS)(FILE**, const char*, const char*) = nullptr;
errno_t(__cdecl* originalWfopenS)(FILE**, const wchar_t*, const wchar_t*) = nullptr;
FILE*(__cdecl* originalFsopen)(const char*, const char*, int) = nullptr;
FILE*(__cdecl* originalWfsopen)(const wchar_t*, const wchar_t*, int) = nullptr;
void*(__cdecl* originalAlignedMalloc)(size_t, size_t) = nullptr;
void*(__cdecl* originalAlignedRealloc)(void*, size_t, size_t) = nullptr;
void(__cdecl* originalAlignedFree)(void*) = nullptr;
void*(__cdecl* originalRecalloc)(void*, size_t, size_t) = nullptr;
wchar_t*(__cdecl* originalWcsdup)(const wchar_t*) = nullptr;
LPVOID(WINAPI* originalHeapAlloc)(HANDLE, DWORD, SIZE_T) = nullptr;
LPVOID(WINAPI* originalHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T) = nullptr;
BOOL(WINAPI* originalHeapFree)(HANDLE, DWORD, LPVOID) = nullptr;
LPVOID(WINAPI* originalVirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD) = nullptr;
BOOL(WINAPI* originalVirtualFree)(LPVOID, SIZE_T, DWORD) = nullptr;
FARPROC(WINAPI* originalGetProcAddress)(HMODULE, LPCSTR) = nullptr;
BOOL(WINAPI* originalCopyFileA)(LPCSTR, LPCSTR, BOOL) = nullptr;
BOOL(WINAPI* originalCopyFileW)(LPCWSTR, LPCWSTR, BOOL) = nullptr;
BOOL(WINAPI* originalMoveFileExA)(LPCSTR, LPCSTR, DWORD) = nullptr;
BOOL(WINAPI* originalMoveFileExW)(LPCWSTR, LPCWSTR, DWORD) = nullptr;
BOOL(WINAPI* originalCreateDirectoryA)(LPCSTR, LPSECURITY_ATTRIBUTES) = nullptr;
BOOL(WINAPI* originalCreateDirectoryW)(LPCWSTR, LPSECURITY_ATTRIBUTES) = nullptr;
BOOL(WINAPI* originalRemoveDirectoryA)(LPCSTR) = nullptr;
BOOL(WINAPI* originalRemoveDirectoryW)(LPCWSTR) = nullptr;
// Filled from WritePrivateProfileStringA, as the table at the end shows, and not from
// WriteProfileStringA; the last argument is the file.
BOOL(WINAPI* originalWriteProfileStringA)(LPCSTR, LPCSTR, LPCSTR, LPCSTR) = nullptr;
BOOL(WINAPI* originalWriteProfileStringW)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR) = nullptr;
BOOL(WINAPI* originalWriteProfileSectionA)(LPCSTR, LPCSTR, LPCSTR) = nullptr;
BOOL(WINAPI* originalWriteProfileSectionW)(LPCWSTR, LPCWSTR, LPCWSTR) = nullptr;
HANDLE(WINAPI* originalCreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
HANDLE(WINAPI* originalCreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
BOOL(WINAPI* originalDeleteFileA)(LPCSTR) = nullptr;
BOOL(WINAPI* originalDeleteFileW)(LPCWSTR) = nullptr;
BOOL(WINAPI* originalMoveFileA)(LPCSTR, LPCSTR) = nullptr;
BOOL(WINAPI* originalMoveFileW)(LPCWSTR, LPCWSTR) = nullptr;
PVOID(WINAPI* originalAddExceptionHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;
PVOID(WINAPI* originalRtlAddExceptionHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;
PVOID(WINAPI* originalAddContinueHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;
PVOID(WINAPI* originalRtlAddContinueHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER) = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER(WINAPI* originalSetUnhandledFilter)(LPTOP_LEVEL_EXCEPTION_FILTER) = nullptr;
// signal takes a handler and returns the previous one, both of this type; the alias keeps the
// pointer's declaration readable.
typedef void(__cdecl* SignalHandler)(int);
SignalHandler(__cdecl* originalSignal)(int, SignalHandler) = nullptr;

// Tells whether a stream mode can write: "w", "a" or a "+" anywhere in it is enough, so L"rb" is
// reading and L"r+b" is writing. A null mode counts as reading and is left for the runtime to
// reject.
bool writesByMode(const wchar_t* mode)
{
    return mode != nullptr && wcspbrk(mode, L"wa+") != nullptr;
}

bool writesByFlags(int flags)
{
    // _O_RDONLY is 0, so any of the writing bits decides. _O_CREAT alone counts as well, since it
    // can make a file that is then opened just for reading.
    return (flags & (_O_WRONLY | _O_RDWR | _O_CREAT | _O_TRUNC | _O_APPEND)) != 0;
}

// Whether a CreateFile call may change or make a file.
bool writesByAccess(DWORD access, DWORD disposition, DWORD flags)
{
    // FILE_GENERIC_WRITE needs no mention, as it contains FILE_WRITE_DATA. DELETE is included
    // because a handle opened with it can be used to remove or rename the file.
    const DWORD writing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE;
    // Of the dispositions, OPEN_EXISTING alone neither makes nor empties a file. GENERIC_READ with
    // OPEN_EXISTING is thus a read, while GENERIC_READ with OPEN_ALWAYS is a write, as it makes a
    // file that is absent. Delete-on-close removes the file whatever the access.
    return (access & writing) != 0 || disposition != OPEN_EXISTING || (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
}

FILE* __cdecl watchedWfopen(const wchar_t* path, const wchar_t* mode)
{
    if (path != nullptr && writesByMode(mode) && !writeAllowed("_wfopen", path)) {
        // Set after the check has returned, so that nothing done during the check can overwrite
        // it. The null stream and EACCES are what the runtime gives for a file the system denies.
        errno = EACCES;
        return nullptr;
    }
    return originalWfopen(path, mode);
}

int __cdecl watchedOpen(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    // The mode may be read only when _O_CREAT says it was passed; reading an absent argument is
    // undefined. Without it the 0 handed on below is ignored.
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
    // The wide path goes to the check as it is and is not narrowed first, so no character of the
    // name is lost.
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("_wopen", path)) {
        errno = EACCES;
        return -1;
    }
    return originalWopen(path, flags, mode);
}

errno_t __cdecl watchedFopenS(FILE** stream, const char* path, const char* mode)
{
    if (path != nullptr && mode != nullptr && std::strpbrk(mode, "wa+") != nullptr && !writeAllowed("fopen_s", path)) {
        // The checked forms report through their return value, and a caller may test the stream
        // instead. It is cleared so that no old pointer can be taken for an open file; a null
        // `stream` must not be written through.
        if (stream != nullptr) {
            *stream = nullptr;
        }
        return EACCES;
    }
    return originalFopenS(stream, path, mode);
}

errno_t __cdecl watchedWfopenS(FILE** stream, const wchar_t* path, const wchar_t* mode)
{
    // A null path or mode skips the check and goes to the original, which has its own handling of
    // invalid arguments.
    if (path != nullptr && writesByMode(mode) && !writeAllowed("_wfopen_s", path)) {
        if (stream != nullptr) {
            *stream = nullptr;
        }
        return EACCES;
    }
    return originalWfopenS(stream, path, mode);
}

FILE* __cdecl watchedFsopen(const char* path, const char* mode, int sharing)
{
    // The sharing argument says what others may do with the file while it is open; whether this
    // call writes depends on the mode alone.
    if (path != nullptr && mode != nullptr && std::strpbrk(mode, "wa+") != nullptr && !writeAllowed("_fsopen", path)) {
        errno = EACCES;
        return nullptr;
    }
    return originalFsopen(path, mode, sharing);
}

FILE* __cdecl watchedWfsopen(const wchar_t* path, const wchar_t* mode, int sharing)
{
    if (path != nullptr && writesByMode(mode) && !writeAllowed("_wfsopen", path)) {
        errno = EACCES;
        return nullptr;
    }
    return originalWfsopen(path, mode, sharing);
}

void* __cdecl watchedAlignedMalloc(size_t size, size_t alignment)
{
    // Here the size comes first and the alignment second, the reverse of the C library's
    // aligned_alloc.
    void* block = originalAlignedMalloc(size, alignment);
    noteAllocated(block, size);
    return block;
}

void* __cdecl watchedAlignedRealloc(void* block, size_t size, size_t alignment)
{
    void* moved = originalAlignedRealloc(block, size, alignment);
    // A null result has two meanings: with size 0 the block was freed, otherwise the call failed
    // and the block still stands. noteReallocated is given the size to tell them apart.
    noteReallocated(block, moved, size);
    return moved;
}

void __cdecl watchedAlignedFree(void* block)
{
    // Noted before the block is freed: once it is free, another thread may receive the same
    // address, and a note made then would drop the entry of that new block.
    noteReleased(block);
    originalAlignedFree(block);
}

void* __cdecl watchedRecalloc(void* block, size_t count, size_t size)
{
    void* moved = originalRecalloc(block, count, size);
    if (block == nullptr) {
        // A product that overflows makes the call fail and return null, which records nothing, so
        // the wrapped size is not used.
        noteAllocated(moved, count * size);
    } else if (moved != nullptr) {
        noteMoved(block, moved, count * size);
    }
    return moved;
}

wchar_t* __cdecl watchedWcsdup(const wchar_t* text)
{
    wchar_t* copy = originalWcsdup(text);
    // Characters are turned into bytes and the terminator is counted: wchar_t has 2 bytes on
    // Windows, so L"ab" is noted as (2 + 1) * 2 = 6.
    noteAllocated(copy, copy != nullptr ? (std::wcslen(copy) + 1) * sizeof(wchar_t) : 0);
    return copy;
}

LPVOID WINAPI watchedHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    LPVOID block = originalHeapAlloc(heap, flags, size);
    // Which heap the block came from is not recorded: blocks of a private heap and of the process
    // heap are treated alike, by address and size.
    noteAllocated(block, size);
    return block;
}

LPVOID WINAPI watchedHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size)
{
    LPVOID moved = originalHeapReAlloc(heap, flags, block, size);
    // On failure the old block stays valid with its old size, so its entry is left alone. On
    // success the note is made even if the address did not change, because the size may have.
    if (moved != nullptr) {
        noteMoved(block, moved, size);
    }
    return moved;
}

BOOL WINAPI watchedHeapFree(HANDLE heap, DWORD flags, LPVOID block)
{
    // Made before the call for the same reason as in watchedAlignedFree; the result is returned
    // unchanged, so the plug-in sees whether the heap accepted the block.
    noteReleased(block);
    return originalHeapFree(heap, flags, block);
}

// A region the plug-in reserves is a block of its own until released.
LPVOID WINAPI watchedVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection)
{
    LPVOID region = originalVirtualAlloc(address, size, type, protection);
    // Committing pages inside a region reserved earlier (an address given, MEM_COMMIT without
    // MEM_RESERVE) makes no new block and is not noted. With a null address the system picks a new
    // region, so that counts as one.
    if (region != nullptr && (address == nullptr || (type & MEM_RESERVE) != 0)) {
        noteAllocated(region, size);
    }
    return region;
}

BOOL WINAPI watchedVirtualFree(LPVOID address, SIZE_T size, DWORD type)
{
    BOOL freed = originalVirtualFree(address, size, type);
    // MEM_DECOMMIT gives back the pages but keeps the region reserved, so the entry goes only with
    // MEM_RELEASE, and only when the call succeeded.
    if (freed && (type & MEM_RELEASE) != 0) {
        noteReleased(address);
    }
    return freed;
}

FARPROC WINAPI watchedGetProcAddress(HMODULE module, LPCSTR name)
{
    FARPROC found = originalGetProcAddress(module, name);
    // A look-up by ordinal names nothing the watch follows.
    if ((reinterpret_cast<uintptr_t>(name) >> 16) == 0) {
        return found;
    }
    // A function the watch follows comes back as its replacement, so calls through the pointer are
    // followed too. Other addresses, and null for a name not found, come back as lookedUp hands
    // them on.
    return reinterpret_cast<FARPROC>(lookedUp(name, reinterpret_cast<void*>(found)));
}

BOOL WINAPI watchedCopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    // The source of a copy is only read, so the destination alone is judged.
    if (to != nullptr && !writeAllowed("CopyFileA", to)) {
        // Comes last before the return, because the system calls a path check may make could
        // change the thread's last error, which the plug-in reads to learn why the call failed.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalCopyFileA(from, to, failIfExists);
}

BOOL WINAPI watchedCopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    if (to != nullptr && !writeAllowed("CopyFileW", to)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalCopyFileW(from, to, failIfExists);
}

BOOL WINAPI watchedMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags)
{
    // Each end is tested for null by itself, because a null destination is a valid request here:
    // with MOVEFILE_DELAY_UNTIL_REBOOT it asks for the source to be deleted. The source has to be
    // checked in that case as well.
    if ((from != nullptr && !writeAllowed("MoveFileExA", from)) ||
        (to != nullptr && !writeAllowed("MoveFileExA", to))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalMoveFileExA(from, to, flags);
}

BOOL WINAPI watchedMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if ((from != nullptr && !writeAllowed("MoveFileExW", from)) ||
        (to != nullptr && !writeAllowed("MoveFileExW", to))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalMoveFileExW(from, to, flags);
}

BOOL WINAPI watchedCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    // The folder to be made is judged by its own path, as a file would be. The security attributes
    // play no part in the decision and are passed through.
    if (path != nullptr && !writeAllowed("CreateDirectoryA", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalCreateDirectoryA(path, security);
}

BOOL WINAPI watchedCreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    if (path != nullptr && !writeAllowed("CreateDirectoryW", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalCreateDirectoryW(path, security);
}

BOOL WINAPI watchedRemoveDirectoryA(LPCSTR path)
{
    // Removing a folder is a change on disk like any write, so it needs the same permission even
    // though no file is opened.
    if (path != nullptr && !writeAllowed("RemoveDirectoryA", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalRemoveDirectoryA(path);
}

BOOL WINAPI watchedRemoveDirectoryW(LPCWSTR path)
{
    if (path != nullptr && !writeAllowed("RemoveDirectoryW", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalRemoveDirectoryW(path);
}

// The file a profile call writes: a bare name is one in the Windows folder.
std::filesystem::path profileFile(const std::filesystem::path& name)
{
    // A name with a folder or a root, such as sub\app.ini, C:\app.ini or C:app.ini, is judged as
    // written. A bare app.ini has neither and goes on to be placed in the Windows folder, not in
    // the current one.
    if (name.has_parent_path() || name.has_root_path()) {
        return name;
    }
    wchar_t folder[MAX_PATH];
    UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // GetWindowsDirectoryW returns 0 on failure and the size it needs when the buffer is too
    // small; in both cases `folder` holds no usable path and the name is returned as given.
    // Otherwise app.ini becomes, for example, C:\Windows\app.ini.
    return length > 0 && length < MAX_PATH ? std::filesystem::path(folder) / name : name;
}

BOOL WINAPI watchedWriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file)
{
    // The key and value are not looked at: a null one deletes an entry or a section instead of
    // setting it, and that changes the file too. The original receives the name as the plug-in
    // gave it, not the placed path.
    if (file != nullptr && !writeAllowed("WritePrivateProfileStringA", profileFile(file))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalWriteProfileStringA(section, key, value, file);
}

BOOL WINAPI watchedWriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file)
{
    if (file != nullptr && !writeAllowed("WritePrivateProfileStringW", profileFile(file))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalWriteProfileStringW(section, key, value, file);
}

BOOL WINAPI watchedWriteProfileSectionA(LPCSTR section, LPCSTR text, LPCSTR file)
{
    // This form replaces a whole section, and its file is the third argument, not the fourth.
    if (file != nullptr && !writeAllowed("WritePrivateProfileSectionA", profileFile(file))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalWriteProfileSectionA(section, text, file);
}

BOOL WINAPI watchedWriteProfileSectionW(LPCWSTR section, LPCWSTR text, LPCWSTR file)
{
    if (file != nullptr && !writeAllowed("WritePrivateProfileSectionW", profileFile(file))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return originalWriteProfileSectionW(section, text, file);
}

HANDLE WINAPI watchedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
    DWORD disposition, DWORD flags, HANDLE pattern)
{
    // Opening an existing file just to read is let through from any folder; the check is made when
    // access, disposition or flags point to a change.
    if (path != nullptr && writesByAccess(access, disposition, flags) && !writeAllowed("CreateFileA", path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        // CreateFile reports failure with INVALID_HANDLE_VALUE. A null here would pass a caller's
        // test for failure and be used as a handle.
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
    // A delete needs no writable handle, so the CreateFile replacements would not see it; the path
    // is checked here.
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
    // Unlike MoveFileEx, this call has no meaning for a null destination, so a null on either side
    // goes straight to the system. With both given, a refused source ends the check and the
    // destination is not asked about.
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

// An exception handler of the plug-in's own could take the faults the guard
// pages are there to name (a vectored handler that skips the faulting
// access): each call that installs one is noted, and a vectored handler
// goes behind the validator's, which ends the process at a fault first.
PVOID WINAPI watchedAddExceptionHandler(ULONG, PVECTORED_EXCEPTION_HANDLER handler)
{
    noteExceptionHandlerInstalled("AddVectoredExceptionHandler");
    // The first argument says whether the handler is to be called first; 0 puts it at the end of
    // the list. The plug-in's own choice is left unnamed and dropped, and the handle returned is
    // the system's, so the handler can still be removed with it.
    return originalAddExceptionHandler(0, handler);
}

PVOID WINAPI watchedRtlAddExceptionHandler(ULONG, PVECTORED_EXCEPTION_HANDLER handler)
{
    noteExceptionHandlerInstalled("RtlAddVectoredExceptionHandler");
    // The same registration under the name ntdll exports. It needs its own replacement, since a
    // plug-in may import or look up either name, and the note says which one it used.
    return originalRtlAddExceptionHandler(0, handler);
}

PVOID WINAPI watchedAddContinueHandler(ULONG, PVECTORED_EXCEPTION_HANDLER handler)
{
    noteExceptionHandlerInstalled("AddVectoredContinueHandler");
    // Continue handlers are kept in a list of their own, so the 0 orders this one among them and
    // not among the exception handlers.
    return originalAddContinueHandler(0, handler);
}

PVOID WINAPI watchedRtlAddContinueHandler(ULONG, PVECTORED_EXCEPTION_HANDLER handler)
{
    noteExceptionHandlerInstalled("RtlAddVectoredContinueHandler");
    return originalRtlAddContinueHandler(0, handler);
}

// The filter would see only what no vectored handler took: the validator's
// ends the process first at every fault, so the filter is installed as
// asked, and noted.
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI watchedSetUnhandledFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    noteExceptionHandlerInstalled("SetUnhandledExceptionFilter");
    // Returns the previous filter from the system, which a plug-in may keep and put back later;
    // doing so passes through here again and is noted again.
    return originalSetUnhandledFilter(filter);
}

// The C runtime's SIGSEGV (an access violation) comes after the vectored
// handlers too.
SignalHandler __cdecl watchedSignal(int number, SignalHandler handler)
{
    // SIG_DFL gives the signal back to the runtime and installs nothing, so it is not noted.
    // SIG_IGN is noted like a handler, as it also changes what a fault does. Other signals pass
    // through without a note.
    if (number == SIGSEGV && handler != SIG_DFL) {
        noteExceptionHandlerInstalled("signal(SIGSEGV)");
    }
    return originalSignal(number, handler);
}

} // namespace

// Adds the Windows replacements after those already in the list. Both the slot rewrite and
// look-ups by name depend on these rows, so a new replacement has to be entered here to take
// effect.
void addPlatformHooks(std::vector<ImportHook>& hooks)
{
    // The text is the exported name, and the A and W forms are separate exports with a row each.
    // The pointer in a row must be the one its replacement calls, since that is where the original
    // is stored; a mismatch between functions of the same signature would compile and call the
    // wrong one.
    hooks.insert(hooks.end(),
        {
            importHook("_wfopen", watchedWfopen, originalWfopen),
            importHook("_open", watchedOpen, originalOpen),
            importHook("_wopen", watchedWopen, originalWopen),
            importHook("fopen_s", watchedFopenS, originalFopenS),
            importHook("_wfopen_s", watchedWfopenS, originalWfopenS),
            importHook("_fsopen", watchedFsopen, originalFsopen),
            importHook("_wfsopen", watchedWfsopen, originalWfsopen),
            importHook("_aligned_malloc", watchedAlignedMalloc, originalAlignedMalloc),
            importHook("_aligned_realloc", watchedAlignedRealloc, originalAlignedRealloc),
            importHook("_aligned_free", watchedAlignedFree, originalAlignedFree),
            importHook("_recalloc", watchedRecalloc, originalRecalloc),
            importHook("_wcsdup", watchedWcsdup, originalWcsdup),
            importHook("HeapAlloc", watchedHeapAlloc, originalHeapAlloc),
            importHook("HeapReAlloc", watchedHeapReAlloc, originalHeapReAlloc),
            importHook("HeapFree", watchedHeapFree, originalHeapFree),
            importHook("VirtualAlloc", watchedVirtualAlloc, originalVirtualAlloc),
            importHook("VirtualFree", watchedVirtualFree, originalVirtualFree),
            importHook("GetProcAddress", watchedGetProcAddress, originalGetProcAddress),
            importHook("CopyFileA", watchedCopyFileA, originalCopyFileA),
            importHook("CopyFileW", watchedCopyFileW, originalCopyFileW),
            importHook("MoveFileExA", watchedMoveFileExA, originalMoveFileExA),
            importHook("MoveFileExW", watchedMoveFileExW, originalMoveFileExW),
            importHook("CreateDirectoryA", watchedCreateDirectoryA, originalCreateDirectoryA),
            importHook("CreateDirectoryW", watchedCreateDirectoryW, originalCreateDirectoryW),
            importHook("RemoveDirectoryA", watchedRemoveDirectoryA, originalRemoveDirectoryA),
            importHook("RemoveDirectoryW", watchedRemoveDirectoryW, originalRemoveDirectoryW),
            importHook("WritePrivateProfileStringA", watchedWriteProfileStringA, originalWriteProfileStringA),
            importHook("WritePrivateProfileStringW", watchedWriteProfileStringW, originalWriteProfileStringW),
            importHook("WritePrivateProfileSectionA", watchedWriteProfileSectionA, originalWriteProfileSectionA),
            importHook("WritePrivateProfileSectionW", watchedWriteProfileSectionW, originalWriteProfileSectionW),
            importHook("CreateFileA", watchedCreateFileA, originalCreateFileA),
            importHook("CreateFileW", watchedCreateFileW, originalCreateFileW),
            importHook("DeleteFileA", watchedDeleteFileA, originalDeleteFileA),
            importHook("DeleteFileW", watchedDeleteFileW, originalDeleteFileW),
            importHook("MoveFileA", watchedMoveFileA, originalMoveFileA),
            importHook("MoveFileW", watchedMoveFileW, originalMoveFileW),
            importHook("AddVectoredExceptionHandler", watchedAddExceptionHandler, originalAddExceptionHandler),
            importHook("RtlAddVectoredExceptionHandler", watchedRtlAddExceptionHandler, originalRtlAddExceptionHandler),
            importHook("AddVectoredContinueHandler", watchedAddContinueHandler, originalAddContinueHandler),
            importHook("RtlAddVectoredContinueHandler", watchedRtlAddContinueHandler, originalRtlAddContinueHandler),
            importHook("SetUnhandledExceptionFilter", watchedSetUnhandledFilter, originalSetUnhandledFilter),
            importHook("signal", watchedSignal, originalSignal),
        });
}

} // namespace talvenor
