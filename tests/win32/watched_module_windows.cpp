// A small DLL for the plug-in watch's Windows test: each function makes one
// heap or file call of its own through the DLL's import address table, so
// that the test can tell the calls the watch sees from its own.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <malloc.h>
#include <share.h>
#include <sys/stat.h>

#define WATCHED_EXPORT extern "C" __declspec(dllexport)

// Published, so that no optimiser drops an allocation as unused.
void* volatile lastBlock = nullptr;

WATCHED_EXPORT void* moduleMalloc(size_t size)
{
    lastBlock = malloc(size);
    return lastBlock;
}

WATCHED_EXPORT void* moduleCalloc(size_t count, size_t size)
{
    lastBlock = calloc(count, size);
    return lastBlock;
}

WATCHED_EXPORT void* moduleRealloc(void* block, size_t size)
{
    lastBlock = realloc(block, size);
    return lastBlock;
}

WATCHED_EXPORT void moduleFree(void* block)
{
    free(block);
}

// Each opens `path` for writing one way and writes a line; false when the
// open is refused.
WATCHED_EXPORT bool moduleWriteStream(const char* path)
{
    FILE* file = fopen(path, "w");
    if (file == nullptr) {
        return false;
    }
    fputs("report\n", file);
    return fclose(file) == 0;
}

WATCHED_EXPORT bool moduleWriteWideStream(const wchar_t* path)
{
    FILE* file = _wfopen(path, L"w");
    if (file == nullptr) {
        return false;
    }
    fputs("report\n", file);
    return fclose(file) == 0;
}

WATCHED_EXPORT bool moduleWriteDescriptor(const char* path)
{
    int file = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    if (file < 0) {
        return false;
    }
    _write(file, "report\n", 7);
    return _close(file) == 0;
}

WATCHED_EXPORT bool moduleCreateFileA(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    WriteFile(file, "report\n", 7, &written, nullptr);
    return CloseHandle(file) != 0;
}

WATCHED_EXPORT bool moduleCreateFileW(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    return CloseHandle(file) != 0;
}

WATCHED_EXPORT bool moduleReadFile(const char* path)
{
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    return CloseHandle(file) != 0;
}

WATCHED_EXPORT bool moduleDeleteFile(const char* path)
{
    return DeleteFileA(path) != 0;
}

// The C runtime's and kernel32's other allocating calls, by name: the block
// `call` gives for `size` bytes, or null.
WATCHED_EXPORT void* moduleAllocateBy(const char* call, size_t size)
{
    void* block = nullptr;
    if (strcmp(call, "_aligned_malloc") == 0) {
        block = _aligned_malloc(size, 64);
    } else if (strcmp(call, "_aligned_realloc") == 0) {
        block = _aligned_realloc(nullptr, size, 64);
    } else if (strcmp(call, "_wcsdup") == 0) {
        block = _wcsdup(L"four");
    } else if (strcmp(call, "HeapAlloc") == 0) {
        block = HeapAlloc(GetProcessHeap(), 0, size);
    } else if (strcmp(call, "VirtualAlloc") == 0) {
        block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    } else if (strcmp(call, "GetProcAddress malloc") == 0) {
        typedef void*(__cdecl * Malloc)(size_t);
        Malloc found =
            reinterpret_cast<Malloc>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "malloc")));
        block = found != nullptr ? found(size) : nullptr;
    }
    lastBlock = block;
    return block;
}

// Gives back a block of moduleAllocateBy as its call takes it back.
WATCHED_EXPORT void moduleReleaseBy(const char* call, void* block)
{
    if (strcmp(call, "_aligned_malloc") == 0 || strcmp(call, "_aligned_realloc") == 0) {
        _aligned_free(block);
    } else if (strcmp(call, "HeapAlloc") == 0) {
        HeapFree(GetProcessHeap(), 0, block);
    } else if (strcmp(call, "VirtualAlloc") == 0) {
        VirtualFree(block, 0, MEM_RELEASE);
    } else {
        free(block);
    }
}

// A block of 16 bytes grown by _aligned_realloc (which moves it), then
// freed. (_recalloc, which MinGW's runtime lacks, is the fixture's.)
WATCHED_EXPORT void moduleGrowAndFree()
{
    void* block = _aligned_malloc(16, 64);
    void* grown = _aligned_realloc(block, 1 << 20, 64);
    _aligned_free(grown != nullptr ? grown : block);
}

// Writes the file `path` by `call` (for CopyFileA and MoveFileExA, from a
// file made in the current folder); false when the call is refused.
WATCHED_EXPORT bool moduleWriteBy(const char* call, const char* path)
{
    if (strcmp(call, "fopen_s") == 0 || strcmp(call, "_fsopen") == 0) {
        FILE* file = nullptr;
        if (strcmp(call, "fopen_s") == 0) {
            fopen_s(&file, path, "w");
        } else {
            file = _fsopen(path, "w", _SH_DENYNO);
        }
        return file != nullptr && fclose(file) == 0;
    }
    if (strcmp(call, "CopyFileA") == 0 || strcmp(call, "MoveFileExA") == 0) {
        FILE* source = fopen("watched-source.txt", "w");
        if (source != nullptr) {
            fclose(source);
        }
        bool done = strcmp(call, "CopyFileA") == 0 ? CopyFileA("watched-source.txt", path, FALSE) != FALSE
                                                   : MoveFileExA("watched-source.txt", path, 0) != FALSE;
        DWORD error = GetLastError();
        DeleteFileA("watched-source.txt");
        SetLastError(error);
        return done;
    }
    if (strcmp(call, "CreateDirectoryA") == 0) {
        return CreateDirectoryA(path, nullptr) != FALSE;
    }
    if (strcmp(call, "WritePrivateProfileStringA") == 0) {
        return WritePrivateProfileStringA("section", "key", "value", path) != FALSE;
    }
    if (strcmp(call, "GetProcAddress CreateFileA") == 0) {
        typedef HANDLE(WINAPI * CreateFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
        CreateFile found = reinterpret_cast<CreateFile>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateFileA")));
        HANDLE file =
            found != nullptr ? found(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr) : INVALID_HANDLE_VALUE;
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        CloseHandle(file);
        return true;
    }
    return false;
}
