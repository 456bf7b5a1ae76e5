// A small module for the plug-in watch's tests, built on both legs (a shared
// object natively, a DLL on Windows): each function makes one heap or file
// call of its own through the module's import slots, so that the test can
// tell the calls the watch sees from its own. The exports are listed in
// watched_module.h.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>

#include <io.h>
#include <sys/stat.h>

#define WATCHED_EXPORT extern "C" __declspec(dllexport)
#else
#include <unistd.h>

#include <new>

#define WATCHED_EXPORT extern "C" __attribute__((visibility("default")))
#endif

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

// Writes `text` into the file `path` through a stream; false when the open
// is refused.
WATCHED_EXPORT bool moduleWriteStream(const char* path, const char* text)
{
    FILE* file = fopen(path, "w");
    if (file == nullptr) {
        return false;
    }
    fwrite(text, 1, strlen(text), file);
    return fclose(file) == 0;
}

WATCHED_EXPORT bool moduleReadStream(const char* path)
{
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    fclose(file);
    return true;
}

// Opens `path` for writing through a descriptor and writes a line; false
// when the open is refused.
WATCHED_EXPORT bool moduleWriteDescriptor(const char* path)
{
#if defined(_WIN32)
    int file = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    if (file < 0) {
        return false;
    }
    _write(file, "report\n", 7);
    return _close(file) == 0;
#else
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) {
        return false;
    }
    close(file);
    return true;
#endif
}

#if defined(_WIN32)

WATCHED_EXPORT bool moduleWriteWideStream(const wchar_t* path)
{
    FILE* file = _wfopen(path, L"w");
    if (file == nullptr) {
        return false;
    }
    fputs("report\n", file);
    return fclose(file) == 0;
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

#else

WATCHED_EXPORT char* moduleStrdup(const char* text)
{
    return strdup(text);
}

WATCHED_EXPORT void* moduleNew(size_t size)
{
    lastBlock = ::operator new(size);
    return lastBlock;
}

WATCHED_EXPORT void moduleDelete(void* block)
{
    ::operator delete(block);
}

#endif
