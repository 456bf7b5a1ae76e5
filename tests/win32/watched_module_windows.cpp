// A small DLL for the plug-in watch's Windows test: each function makes one
// heap or file call of its own through the DLL's import address table, so
// that the test can tell the calls the watch sees from its own.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
