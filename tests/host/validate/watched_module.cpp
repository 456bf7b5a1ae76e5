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
#include <malloc.h>
#include <share.h>
#include <signal.h>
#include <sys/stat.h>

#define WATCHED_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wchar.h>

#include <new>

#include "fixtures/grown_block.h"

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

// Prints `block` and keeps it.
WATCHED_EXPORT void modulePrint(const char* block)
{
    fputs(block, stdout);
    fwrite(block, 1, 1, stdout);
    fflush(stdout);
}

#if defined(_WIN32)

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
WATCHED_EXPORT void moduleReleaseBy(const char* call, void* block, size_t)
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
WATCHED_EXPORT void moduleGrowAndFree(const char*)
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
    // Read access only, yet each makes or empties the file.
    const struct {
        const char* call;
        DWORD disposition;
    } readOnlyCreates[] = {
        {"CreateFileA CREATE_NEW", CREATE_NEW},
        {"CreateFileA OPEN_ALWAYS", OPEN_ALWAYS},
        {"CreateFileA TRUNCATE_EXISTING", TRUNCATE_EXISTING},
    };
    for (const auto& create : readOnlyCreates) {
        if (strcmp(call, create.call) == 0) {
            HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, create.disposition, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                return false;
            }
            CloseHandle(file);
            return true;
        }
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

// How often the module's own exception handlers were called.
volatile LONG handlerCalls = 0;

LONG CALLBACK moduleHandler(EXCEPTION_POINTERS*)
{
    InterlockedIncrement(&handlerCalls);
    return EXCEPTION_CONTINUE_SEARCH;
}

void __cdecl moduleSignal(int)
{
}

// Installs an exception handler of the module's own by `call`: the vectored
// handler's handle (the caller removes it), or for a filter or a signal
// handler, which are put back at once, its own address.
WATCHED_EXPORT void* moduleInstallHandlerBy(const char* call)
{
    if (strcmp(call, "AddVectoredExceptionHandler") == 0) {
        return AddVectoredExceptionHandler(1, moduleHandler);
    }
    if (strcmp(call, "AddVectoredContinueHandler") == 0) {
        return AddVectoredContinueHandler(1, moduleHandler);
    }
    if (strcmp(call, "RtlAddVectoredExceptionHandler") == 0) {
        typedef PVOID(WINAPI * AddHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER);
        AddHandler add = reinterpret_cast<AddHandler>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlAddVectoredExceptionHandler")));
        return add != nullptr ? add(1, moduleHandler) : nullptr;
    }
    if (strcmp(call, "SetUnhandledExceptionFilter") == 0) {
        SetUnhandledExceptionFilter(SetUnhandledExceptionFilter(moduleHandler));
        return reinterpret_cast<void*>(moduleHandler);
    }
    if (strcmp(call, "signal(SIGSEGV)") == 0) {
        signal(SIGSEGV, moduleSignal);
        signal(SIGSEGV, SIG_DFL);
        return reinterpret_cast<void*>(moduleSignal);
    }
    return nullptr;
}

WATCHED_EXPORT long moduleHandlerCalls()
{
    return handlerCalls;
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

// The C library's and the system's other allocating calls, by name: the
// block that `call` gives for `size` bytes (for getline, the line buffer
// of a line of size - 1 bytes), or null.
WATCHED_EXPORT void* moduleAllocateBy(const char* call, size_t size)
{
    void* block = nullptr;
    if (strcmp(call, "posix_memalign") == 0) {
        if (posix_memalign(&block, 64, size) != 0) {
            block = nullptr;
        }
    } else if (strcmp(call, "aligned_alloc") == 0) {
        block = aligned_alloc(64, (size + 63) / 64 * 64);
    } else if (strcmp(call, "memalign") == 0) {
        block = memalign(64, size);
    } else if (strcmp(call, "valloc") == 0) {
        block = valloc(size);
    } else if (strcmp(call, "reallocarray") == 0) {
        block = reallocarray(nullptr, size, 1);
    } else if (strcmp(call, "strndup") == 0) {
        char text[256];
        memset(text, 'x', sizeof text);
        block = strndup(text, size - 1);
    } else if (strcmp(call, "asprintf") == 0) {
        char* text = nullptr;
        block = asprintf(&text, "%0*d", static_cast<int>(size - 1), 0) >= 0 ? text : nullptr;
    } else if (strcmp(call, "getline") == 0) {
        char text[256];
        memset(text, 'x', size - 1);
        text[size - 1] = '\n';
        FILE* stream = fmemopen(text, size, "r");
        char* line = nullptr;
        size_t length = 0;
        if (stream != nullptr && getline(&line, &length, stream) >= 0) {
            block = line;
        }
        if (stream != nullptr) {
            fclose(stream);
        }
    } else if (strcmp(call, "wcsdup") == 0) {
        block = wcsdup(L"four");
    } else if (strcmp(call, "dlsym malloc") == 0) {
        void* (*found)(size_t) = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_DEFAULT, "malloc"));
        block = found != nullptr ? found(size) : nullptr;
    } else if (strcmp(call, "mmap") == 0) {
        block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        block = block == MAP_FAILED ? nullptr : block;
    }
    lastBlock = block;
    return block;
}

// Gives back a block of moduleAllocateBy as its call takes it back.
WATCHED_EXPORT void moduleReleaseBy(const char* call, void* block, size_t size)
{
    if (strcmp(call, "mmap") == 0) {
        munmap(block, size);
    } else {
        free(block);
    }
}

// A block of 16 bytes grown inside the C library, then freed: by
// reallocarray, or by getline reading a longer line into it.
WATCHED_EXPORT void moduleGrowAndFree(const char* call)
{
    char* block = static_cast<char*>(malloc(16));
    free(grownInTheCLibrary(block, strcmp(call, "reallocarray") == 0));
}

// Writes a file at `path` (for mkstemp, a pattern ending in XXXXXX; for
// renameat, `path` is the target of a file made in the current folder; for
// "rename into the folder", the file moved into the current folder) by
// `call`; false when the call is refused.
WATCHED_EXPORT bool moduleWriteBy(const char* call, const char* path)
{
    int file = -1;
    if (strcmp(call, "mkstemp") == 0) {
        char pattern[1024];
        snprintf(pattern, sizeof pattern, "%s", path);
        file = mkstemp(pattern);
    } else if (strcmp(call, "syscall openat") == 0) {
        file = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    } else if (strcmp(call, "dlsym fopen") == 0) {
        FILE* (*found)(const char*, const char*) =
            reinterpret_cast<FILE* (*)(const char*, const char*)>(dlsym(RTLD_DEFAULT, "fopen"));
        FILE* stream = found != nullptr ? found(path, "w") : nullptr;
        if (stream != nullptr) {
            fclose(stream);
            return true;
        }
        return false;
    } else if (strcmp(call, "renameat") == 0) {
        int made = open("watched-rename-source", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (made >= 0) {
            close(made);
        }
        bool moved = renameat(AT_FDCWD, "watched-rename-source", AT_FDCWD, path) == 0;
        int error = errno;
        unlink("watched-rename-source");
        errno = error;
        return moved;
    } else if (strcmp(call, "mkdirat") == 0) {
        return mkdirat(AT_FDCWD, path, 0700) == 0;
    } else if (strcmp(call, "fopen r+") == 0) {
        FILE* stream = fopen(path, "r+");
        if (stream != nullptr) {
            fclose(stream);
            return true;
        }
        return false;
    } else if (strcmp(call, "open read-only creating") == 0) {
        file = open(path, O_RDONLY | O_CREAT, 0600);
    } else if (strcmp(call, "open read-only truncating") == 0) {
        file = open(path, O_RDONLY | O_TRUNC);
    } else if (strcmp(call, "openat") == 0) {
        file = openat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    } else if (strcmp(call, "rename into the folder") == 0) {
        // `path` is the file moved, into the current folder.
        return rename(path, "watched-moved-in") == 0;
    }
    if (file < 0) {
        return false;
    }
    close(file);
    return true;
}

#endif
