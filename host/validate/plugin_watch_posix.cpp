// The plug-in watch's replacements of POSIX functions: the file opens below
// the C library's streams and C++'s allocation operators.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <new>

#include "host/validate/plugin_watch.h"
#include "host/validate/plugin_watch_hooks.h"

namespace talvenor {

namespace {

int (*originalOpen)(const char*, int, ...) = nullptr;
int (*originalOpen64)(const char*, int, ...) = nullptr;
int (*originalOpenat)(int, const char*, int, ...) = nullptr;
int (*originalOpenat64)(int, const char*, int, ...) = nullptr;
int (*originalOpen2)(const char*, int) = nullptr;
int (*originalOpen64_2)(const char*, int) = nullptr;
int (*originalCreat)(const char*, mode_t) = nullptr;
int (*originalCreat64)(const char*, mode_t) = nullptr;
int (*originalUnlink)(const char*) = nullptr;
int (*originalMkdir)(const char*, mode_t) = nullptr;
ssize_t (*originalWrite)(int, const void*, size_t) = nullptr;
void* (*originalNew)(size_t) = nullptr;
void* (*originalNewArray)(size_t) = nullptr;
void* (*originalNewNothrow)(size_t, const std::nothrow_t&) = nullptr;
void* (*originalNewArrayNothrow)(size_t, const std::nothrow_t&) = nullptr;
void (*originalDelete)(void*) = nullptr;
void (*originalDeleteArray)(void*) = nullptr;
void (*originalDeleteSized)(void*, size_t) = nullptr;
void (*originalDeleteArraySized)(void*, size_t) = nullptr;

bool writesByFlags(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// The mode argument is there only when a file may be made.
mode_t modeArgument(int flags, va_list args)
{
    bool makes = (flags & O_CREAT) != 0;
#if defined(O_TMPFILE)
    makes = makes || (flags & O_TMPFILE) == O_TMPFILE;
#endif
    return makes ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

// A name relative to a folder descriptor other than the current folder's
// cannot be placed by name: such a write is refused.
std::filesystem::path placedPath(int folder, const char* path)
{
    if (folder == AT_FDCWD || (path != nullptr && path[0] == '/')) {
        return path;
    }
    return std::filesystem::path("/proc/self/fd") / std::to_string(folder) / path;
}

int refuse()
{
    errno = EACCES;
    return -1;
}

int watchedOpen(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("open", path)) {
        return refuse();
    }
    return originalOpen(path, flags, mode);
}

int watchedOpen64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("open64", path)) {
        return refuse();
    }
    return originalOpen64(path, flags, mode);
}

int watchedOpenat(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("openat", placedPath(folder, path))) {
        return refuse();
    }
    return originalOpenat(folder, path, flags, mode);
}

int watchedOpenat64(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("openat64", placedPath(folder, path))) {
        return refuse();
    }
    return originalOpenat64(folder, path, flags, mode);
}

// What _FORTIFY_SOURCE makes of an open without a mode.
int watchedOpen2(const char* path, int flags)
{
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("open", path)) {
        return refuse();
    }
    return originalOpen2(path, flags);
}

int watchedOpen64_2(const char* path, int flags)
{
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("open64", path)) {
        return refuse();
    }
    return originalOpen64_2(path, flags);
}

int watchedCreat(const char* path, mode_t mode)
{
    if (path != nullptr && !writeAllowed("creat", path)) {
        return refuse();
    }
    return originalCreat(path, mode);
}

int watchedCreat64(const char* path, mode_t mode)
{
    if (path != nullptr && !writeAllowed("creat64", path)) {
        return refuse();
    }
    return originalCreat64(path, mode);
}

int watchedUnlink(const char* path)
{
    if (path != nullptr && !writeAllowed("unlink", path)) {
        return refuse();
    }
    return originalUnlink(path);
}

int watchedMkdir(const char* path, mode_t mode)
{
    if (path != nullptr && !writeAllowed("mkdir", path)) {
        return refuse();
    }
    return originalMkdir(path, mode);
}

ssize_t watchedWrite(int file, const void* data, size_t size)
{
    noteHandedOver(data);
    return originalWrite(file, data, size);
}

void* watchedNew(size_t size)
{
    void* block = originalNew(size);
    noteAllocated(block, size);
    return block;
}

void* watchedNewArray(size_t size)
{
    void* block = originalNewArray(size);
    noteAllocated(block, size);
    return block;
}

void* watchedNewNothrow(size_t size, const std::nothrow_t& tag)
{
    void* block = originalNewNothrow(size, tag);
    noteAllocated(block, size);
    return block;
}

void* watchedNewArrayNothrow(size_t size, const std::nothrow_t& tag)
{
    void* block = originalNewArrayNothrow(size, tag);
    noteAllocated(block, size);
    return block;
}

void watchedDelete(void* block)
{
    noteReleased(block);
    originalDelete(block);
}

void watchedDeleteArray(void* block)
{
    noteReleased(block);
    originalDeleteArray(block);
}

void watchedDeleteSized(void* block, size_t size)
{
    noteReleased(block);
    originalDeleteSized(block, size);
}

void watchedDeleteArraySized(void* block, size_t size)
{
    noteReleased(block);
    originalDeleteArraySized(block, size);
}

} // namespace

void addPlatformHooks(std::vector<ImportHook>& hooks)
{
    hooks.insert(hooks.end(), {
                                  importHook("open", watchedOpen, originalOpen),
                                  importHook("open64", watchedOpen64, originalOpen64),
                                  importHook("openat", watchedOpenat, originalOpenat),
                                  importHook("openat64", watchedOpenat64, originalOpenat64),
                                  importHook("__open_2", watchedOpen2, originalOpen2),
                                  importHook("__open64_2", watchedOpen64_2, originalOpen64_2),
                                  importHook("creat", watchedCreat, originalCreat),
                                  importHook("creat64", watchedCreat64, originalCreat64),
                                  importHook("unlink", watchedUnlink, originalUnlink),
                                  importHook("mkdir", watchedMkdir, originalMkdir),
                                  importHook("write", watchedWrite, originalWrite),
                                  importHook("_Znwm", watchedNew, originalNew),
                                  importHook("_Znam", watchedNewArray, originalNewArray),
                                  importHook("_ZnwmRKSt9nothrow_t", watchedNewNothrow, originalNewNothrow),
                                  importHook("_ZnamRKSt9nothrow_t", watchedNewArrayNothrow, originalNewArrayNothrow),
                                  importHook("_ZdlPv", watchedDelete, originalDelete),
                                  importHook("_ZdaPv", watchedDeleteArray, originalDeleteArray),
                                  importHook("_ZdlPvm", watchedDeleteSized, originalDeleteSized),
                                  importHook("_ZdaPvm", watchedDeleteArraySized, originalDeleteArraySized),
                              });
}

} // namespace talvenor
