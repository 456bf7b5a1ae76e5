// The plug-in watch's replacements of POSIX functions: the file opens,
// moves and temporary files below the C library's streams, the C library's
// and the system's other allocating calls, C++'s allocation operators, the
// look-ups by name and the system calls made through syscall().
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "host/validate/plugin_watch.h"
#include "host/validate/plugin_watch_hooks.h"

namespace talvenor {

namespace {

// Stands between the plug-in and the POSIX calls it imports. addPlatformHooks pairs import names
// with a replacement and with the pointer that takes the function found behind the name.
// Replacements that could change a file ask writeAllowed first and, when refused, answer as a
// failed call without reaching the system; those that allocate or free tell the shared record of
// the run's blocks. The pointers start null and are called unchecked, so a replacement may run
// only once its pointer is filled, by the slot rewrite or by lookedUp. The formatting and
// line-reading replacements call the C library directly and need no filled pointer.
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
int (*originalPosixMemalign)(void**, size_t, size_t) = nullptr;
void* (*originalAlignedAlloc)(size_t, size_t) = nullptr;
void* (*originalMemalign)(size_t, size_t) = nullptr;
void* (*originalValloc)(size_t) = nullptr;
void* (*originalPvalloc)(size_t) = nullptr;
void* (*originalReallocarray)(void*, size_t, size_t) = nullptr;
char* (*originalStrndup)(const char*, size_t) = nullptr;
wchar_t* (*originalWcsdup)(const wchar_t*) = nullptr;
int (*originalVasprintf)(char**, const char*, va_list) = nullptr;
int (*originalVasprintfChk)(char**, int, const char*, va_list) = nullptr;
ssize_t (*originalGetline)(char**, size_t*, FILE*) = nullptr;
ssize_t (*originalGetdelim)(char**, size_t*, int, FILE*) = nullptr;
void* (*originalMmap)(void*, size_t, int, int, int, off_t) = nullptr;
void* (*originalMmap64)(void*, size_t, int, int, int, off_t) = nullptr;
int (*originalMunmap)(void*, size_t) = nullptr;
void* (*originalDlsym)(void*, const char*) = nullptr;
void* (*originalDlvsym)(void*, const char*, const char*) = nullptr;
int (*originalMkstemp)(char*) = nullptr;
int (*originalMkostemp)(char*, int) = nullptr;
int (*originalMkstemps)(char*, int) = nullptr;
int (*originalMkostemps)(char*, int, int) = nullptr;
int (*originalRenameat)(int, const char*, int, const char*) = nullptr;
int (*originalRenameat2)(int, const char*, int, const char*, unsigned) = nullptr;
int (*originalUnlinkat)(int, const char*, int) = nullptr;
int (*originalMkdirat)(int, const char*, mode_t) = nullptr;
int (*originalRmdir)(const char*) = nullptr;
int (*originalLink)(const char*, const char*) = nullptr;
int (*originalSymlink)(const char*, const char*) = nullptr;
int (*originalTruncate)(const char*, off_t) = nullptr;
long (*originalSyscall)(long, ...) = nullptr;
int (*originalAsprintf)(char**, const char*, ...) = nullptr;
int (*originalAsprintfChk)(char**, int, const char*, ...) = nullptr;
void* (*originalNew)(size_t) = nullptr;
void* (*originalNewArray)(size_t) = nullptr;
void* (*originalNewNothrow)(size_t, const std::nothrow_t&) = nullptr;
void* (*originalNewArrayNothrow)(size_t, const std::nothrow_t&) = nullptr;
void (*originalDelete)(void*) = nullptr;
void (*originalDeleteArray)(void*) = nullptr;
void (*originalDeleteSized)(void*, size_t) = nullptr;
void (*originalDeleteArraySized)(void*, size_t) = nullptr;

// Tells whether an open with these flags could make or change a file. O_RDONLY is 0 and has no bit
// to test for, so the access mode is masked out and compared. O_RDONLY | O_CREAT counts as writing
// because it can make a file; O_RDONLY | O_CLOEXEC does not.
bool writesByFlags(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// The mode argument is there only when a file may be made.
mode_t modeArgument(int flags, va_list args)
{
    bool makes = (flags & O_CREAT) != 0;
#if defined(O_TMPFILE)
    // O_TMPFILE includes the bit of O_DIRECTORY, so the whole value is compared: testing for any
    // common bit would take a plain O_DIRECTORY open for one that carries a mode.
    makes = makes || (flags & O_TMPFILE) == O_TMPFILE;
#endif
    // Reading an argument the caller did not pass is undefined, hence the 0 when no file can be
    // made.
    return makes ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

// A name relative to a folder descriptor other than the current folder's
// cannot be placed by name: such a write is refused.
std::filesystem::path placedPath(int folder, const char* path)
{
    // An absolute path makes the descriptor irrelevant, as it does for openat itself. Callers test
    // for a null path first, because a std::filesystem::path cannot be built from one.
    if (folder == AT_FDCWD || (path != nullptr && path[0] == '/')) {
        return path;
    }
    // Descriptor 7 with "out.txt" becomes /proc/self/fd/7/out.txt; Linux keeps a link there to
    // what the descriptor stands for.
    return std::filesystem::path("/proc/self/fd") / std::to_string(folder) / path;
}

// Gives the plug-in the answer of a call the system itself denied: -1 with errno set. It is called
// after writeAllowed has returned, so that nothing done during the check can overwrite errno.
int refuse()
{
    errno = EACCES;
    return -1;
}

// Pattern of the opens here: take the optional mode, ask about the path only when the flags write,
// then go on to the original. Reads pass unasked from any folder, and a null path is left for the
// system to reject.
int watchedOpen(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    if (path != nullptr && writesByFlags(flags) && !writeAllowed("open", path)) {
        return refuse();
    }
    // The mode is handed on in every case; open ignores it when the flags make no file, so the 0
    // from modeArgument does no harm.
    return originalOpen(path, flags, mode);
}

// Kept apart from watchedOpen so that it goes on to the function the plug-in imported under this
// name, and so that a refusal names open64.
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
    // The path is judged where the descriptor places it, while the original gets the descriptor
    // and path untouched. Checking the bare path would place it in the current folder instead.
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
    // There is no mode to pass on here, but an open of an existing file for writing still needs
    // the check. A refusal is recorded as "open", the call the plug-in's source makes.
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
    // creat takes no flags: it makes the file or empties it and opens it for writing, so the check
    // does not depend on a test of flags.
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
    // Removing a name changes the folder as much as writing a file does, so it is held to the same
    // rule although nothing is opened.
    if (path != nullptr && !writeAllowed("unlink", path)) {
        return refuse();
    }
    return originalUnlink(path);
}

int watchedMkdir(const char* path, mode_t mode)
{
    // The path judged is the new folder's own, so a folder directly inside the permitted one
    // passes the same test as a file there.
    if (path != nullptr && !writeAllowed("mkdir", path)) {
        return refuse();
    }
    return originalMkdir(path, mode);
}

int watchedPosixMemalign(void** block, size_t alignment, size_t size)
{
    int result = originalPosixMemalign(block, alignment, size);
    // On failure the caller's pointer need not have been set and may still hold an old address.
    // Null is passed then, which records nothing, instead of noting a block that was not
    // allocated.
    noteAllocated(result == 0 && block != nullptr ? *block : nullptr, size);
    return result;
}

// The alignment comes first and the size second; swapping them would still compile and would
// record the alignment as the block's size. A failed call gives null, which noteAllocated takes as
// nothing.
void* watchedAlignedAlloc(size_t alignment, size_t size)
{
    void* block = originalAlignedAlloc(alignment, size);
    noteAllocated(block, size);
    return block;
}

void* watchedMemalign(size_t alignment, size_t size)
{
    void* block = originalMemalign(alignment, size);
    noteAllocated(block, size);
    return block;
}

void* watchedValloc(size_t size)
{
    void* block = originalValloc(size);
    noteAllocated(block, size);
    return block;
}

void* watchedPvalloc(size_t size)
{
    void* block = originalPvalloc(size);
    // The size recorded is the one asked for, not the whole pages the call rounds it up to: a
    // request of 5000 bytes is noted as 5000, though with 4096-byte pages it takes up 8192.
    noteAllocated(block, size);
    return block;
}

void* watchedReallocarray(void* block, size_t count, size_t size)
{
    void* moved = originalReallocarray(block, count, size);
    if (block == nullptr) {
        // The product may wrap around, but reallocarray fails on such an overflow and returns
        // null, so a wrapped size is not recorded.
        noteAllocated(moved, count * size);
    } else if (moved != nullptr) {
        // Called even when the block grew in place and both pointers are equal, so that the new
        // size reaches the record. When the call fails the old block is still allocated and its
        // entry stays as it was.
        noteMoved(block, moved, count * size);
    }
    return moved;
}

char* watchedStrndup(const char* text, size_t most)
{
    char* copy = originalStrndup(text, most);
    // The size is measured on the copy, since the source need not be terminated within `most`
    // characters. Copying "abcdef" with a limit of 3 gives "abc", noted as 4 bytes with its
    // terminator.
    noteAllocated(copy, copy != nullptr ? std::strlen(copy) + 1 : 0);
    return copy;
}

wchar_t* watchedWcsdup(const wchar_t* text)
{
    wchar_t* copy = originalWcsdup(text);
    // wcslen counts characters and the record counts bytes: with a 4-byte wchar_t, L"ab" is (2 +
    // 1) * 4 = 12 bytes.
    noteAllocated(copy, copy != nullptr ? (std::wcslen(copy) + 1) * sizeof(wchar_t) : 0);
    return copy;
}

// The formatting allocators go to the C library's own, whichever of them
// the plug-in imports: their blocks come from the one heap.
int watchedVasprintf(char** text, const char* format, va_list args)
{
    int length = ::vasprintf(text, format, args);
    // The length returned leaves out the terminator, so a text of 5 characters is noted as 6
    // bytes. After a failure the contents of *text cannot be relied on, so null is passed and
    // nothing is recorded.
    noteAllocated(length >= 0 && text != nullptr ? *text : nullptr, length >= 0 ? size_t(length) + 1 : 0);
    return length;
}

int watchedAsprintf(char** text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Going through watchedVasprintf leaves the recording in one place and works when the plug-in
    // imports asprintf alone, in which case no pointer for vasprintf would have been filled.
    int length = watchedVasprintf(text, format, args);
    va_end(args);
    return length;
}

// The unnamed argument is the flag _FORTIFY_SOURCE adds to ask for stricter checks of the format.
// It is dropped, as the plain vasprintf has no place for it.
int watchedVasprintfChk(char** text, int, const char* format, va_list args)
{
    return watchedVasprintf(text, format, args);
}

int watchedAsprintfChk(char** text, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = watchedVasprintf(text, format, args);
    va_end(args);
    return length;
}

// getline and getdelim allocate the line's buffer or grow the one given.
void noteLineBuffer(char* before, char* after, size_t size)
{
    // An unchanged pointer means the line fitted, or the buffer grew where it stood: there is no
    // new block to note and no old one to replace.
    if (after == nullptr || after == before) {
        return;
    }
    // With no buffer before, the new one is a fresh allocation. Otherwise the old block is gone
    // and its entry has to follow to the new address, or it would be left behind as a leak.
    if (before == nullptr) {
        noteAllocated(after, size);
    } else {
        noteMoved(before, after, size);
    }
}

ssize_t watchedGetdelim(char** line, size_t* size, int delimiter, FILE* stream)
{
    // Read before the call, which may overwrite *line; afterwards the old address could no longer
    // be found.
    char* before = line != nullptr ? *line : nullptr;
    ssize_t read = ::getdelim(line, size, delimiter, stream);
    // Judged by the pointers and not by the result, because a buffer can have been allocated even
    // when the call returns -1 at the end of the file. The size noted is the buffer's capacity,
    // which getdelim leaves in *size, not the length of the line.
    noteLineBuffer(before, line != nullptr ? *line : nullptr, size != nullptr ? *size : 0);
    return read;
}

ssize_t watchedGetline(char** line, size_t* size, FILE* stream)
{
    // getline is getdelim with a newline as the delimiter. Calling the replacement, not
    // originalGetdelim, matters: that pointer stays null when the plug-in imports getline alone.
    return watchedGetdelim(line, size, '\n', stream);
}

// A private mapping the plug-in makes is a block of its own, as a heap
// block is; one of a file it shares is the file's.
void* watchedMmap(void* address, size_t length, int protection, int flags, int file, off_t offset)
{
    void* mapped = originalMmap(address, length, protection, flags, file, offset);
    // mmap reports failure as MAP_FAILED, which is not null, so it needs its own test. Both flags
    // are required: a mapping must be private and backed by no file to count as a block.
    if (mapped != MAP_FAILED && (flags & MAP_PRIVATE) != 0 && (flags & MAP_ANONYMOUS) != 0) {
        // noteMapped and not noteAllocated, because the memory is none of the C heap's and must
        // stay out of the run's keptFootprint.
        noteMapped(mapped, length);
    }
    return mapped;
}

void* watchedMmap64(void* address, size_t length, int protection, int flags, int file, off_t offset)
{
    void* mapped = originalMmap64(address, length, protection, flags, file, offset);
    if (mapped != MAP_FAILED && (flags & MAP_PRIVATE) != 0 && (flags & MAP_ANONYMOUS) != 0) {
        noteMapped(mapped, length);
    }
    return mapped;
}

int watchedMunmap(void* address, size_t length)
{
    int result = originalMunmap(address, length);
    // munmap can fail, for instance on an address that is not page-aligned, and the mapping then
    // still stands. The entry is dropped only after success.
    if (result == 0) {
        noteReleased(address);
    }
    return result;
}

void* watchedDlsym(void* handle, const char* name)
{
    // A pointer obtained by name would bypass the import slots. lookedUp swaps in the replacement
    // for a function the watch follows and returns any other address as found.
    return lookedUp(name, originalDlsym(handle, name));
}

void* watchedDlvsym(void* handle, const char* name, const char* version)
{
    return lookedUp(name, originalDlvsym(handle, name, version));
}

int watchedMkstemp(char* pattern)
{
    // Checked before the call, which replaces the X characters in place. The folder is already
    // settled by the pattern, and a refusal then shows the name as the plug-in wrote it.
    if (pattern != nullptr && !writeAllowed("mkstemp", pattern)) {
        return refuse();
    }
    return originalMkstemp(pattern);
}

int watchedMkostemp(char* pattern, int flags)
{
    if (pattern != nullptr && !writeAllowed("mkostemp", pattern)) {
        return refuse();
    }
    return originalMkostemp(pattern, flags);
}

int watchedMkstemps(char* pattern, int suffix)
{
    // The suffix length says how many characters follow the X characters. It has no bearing on the
    // folder, so the whole pattern is judged as it stands.
    if (pattern != nullptr && !writeAllowed("mkstemps", pattern)) {
        return refuse();
    }
    return originalMkstemps(pattern, suffix);
}

int watchedMkostemps(char* pattern, int suffix, int flags)
{
    if (pattern != nullptr && !writeAllowed("mkostemps", pattern)) {
        return refuse();
    }
    return originalMkostemps(pattern, suffix, flags);
}

int watchedRenameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    // A rename takes a name out of one folder and puts one into another, so both ends must be
    // allowed, each placed by its own descriptor. If the source is refused the destination is not
    // asked about, and one refusal is recorded.
    if (from != nullptr && to != nullptr &&
        (!writeAllowed("renameat", placedPath(fromFolder, from)) ||
            !writeAllowed("renameat", placedPath(toFolder, to)))) {
        return refuse();
    }
    return originalRenameat(fromFolder, from, toFolder, to);
}

int watchedRenameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    if (from != nullptr && to != nullptr &&
        (!writeAllowed("renameat2", placedPath(fromFolder, from)) ||
            !writeAllowed("renameat2", placedPath(toFolder, to)))) {
        return refuse();
    }
    return originalRenameat2(fromFolder, from, toFolder, to, flags);
}

int watchedUnlinkat(int folder, const char* path, int flags)
{
    // The flags can turn this into the removal of a folder; the rule is the same for both, so they
    // are passed on without a look.
    if (path != nullptr && !writeAllowed("unlinkat", placedPath(folder, path))) {
        return refuse();
    }
    return originalUnlinkat(folder, path, flags);
}

int watchedMkdirat(int folder, const char* path, mode_t mode)
{
    if (path != nullptr && !writeAllowed("mkdirat", placedPath(folder, path))) {
        return refuse();
    }
    return originalMkdirat(folder, path, mode);
}

int watchedRmdir(const char* path)
{
    if (path != nullptr && !writeAllowed("rmdir", path)) {
        return refuse();
    }
    return originalRmdir(path);
}

int watchedLink(const char* from, const char* to)
{
    // The name to be made is the second argument, and it is the one judged; the first is a file
    // that exists already.
    if (to != nullptr && !writeAllowed("link", to)) {
        return refuse();
    }
    return originalLink(from, to);
}

int watchedSymlink(const char* target, const char* path)
{
    // The new link is `path`. `target` is just the text stored in it and need not name anything
    // that exists, so it is not put to the check.
    if (path != nullptr && !writeAllowed("symlink", path)) {
        return refuse();
    }
    return originalSymlink(target, path);
}

int watchedTruncate(const char* path, off_t length)
{
    // Changes a file by name without an open, so no other replacement would see it.
    if (path != nullptr && !writeAllowed("truncate", path)) {
        return refuse();
    }
    return originalTruncate(path, length);
}

// The file a system call made through syscall() would make, change or
// remove, as a path (placed as the call's folder argument says), or empty
// when the call is none of those; `name` is set to the call's name.
std::filesystem::path syscallTarget(long number, const long* args, const char*& name)
{
    // The arguments arrive as plain longs, and which of them are paths depends on the call number;
    // a value may be turned into a pointer only in the case that knows its place.
    auto text = [](long arg) { return reinterpret_cast<const char*>(arg); };
    auto placed = [&](long folder, long path) {
        // A null path gives an empty result, which lets the call through for the system to reject.
        // The cast to int matters for AT_FDCWD (-100): passed as an int it may be read back as the
        // long 4294967196, and narrowing restores -100.
        return text(path) != nullptr ? placedPath(static_cast<int>(folder), text(path)) : std::filesystem::path();
    };
    switch (number) {
#if defined(SYS_open)
    // The guards are there because newer architectures such as 64-bit ARM lack the older calls and
    // offer just the forms that take a folder descriptor.
    case SYS_open:
        name = "syscall(SYS_open)";
        // An open that only reads gives an empty path although `name` is already set. The caller
        // must therefore go by the path, not by the name.
        return writesByFlags(static_cast<int>(args[1])) ? placed(AT_FDCWD, args[0]) : std::filesystem::path();
#endif
#if defined(SYS_creat)
    case SYS_creat:
        name = "syscall(SYS_creat)";
        return placed(AT_FDCWD, args[0]);
#endif
    case SYS_openat:
        name = "syscall(SYS_openat)";
        // With the folder first, the path is argument 1 and the flags argument 2, one place later
        // than in SYS_open.
        return writesByFlags(static_cast<int>(args[2])) ? placed(args[0], args[1]) : std::filesystem::path();
#if defined(SYS_rename)
    case SYS_rename:
        name = "syscall(SYS_rename)";
        return placed(AT_FDCWD, args[1]);
#endif
    case SYS_renameat:
        name = "syscall(SYS_renameat)";
        return placed(args[2], args[3]);
#if defined(SYS_renameat2)
    case SYS_renameat2:
        name = "syscall(SYS_renameat2)";
        return placed(args[2], args[3]);
#endif
#if defined(SYS_unlink)
    case SYS_unlink:
        name = "syscall(SYS_unlink)";
        return placed(AT_FDCWD, args[0]);
#endif
    case SYS_unlinkat:
        name = "syscall(SYS_unlinkat)";
        return placed(args[0], args[1]);
#if defined(SYS_mkdir)
    case SYS_mkdir:
        name = "syscall(SYS_mkdir)";
        return placed(AT_FDCWD, args[0]);
#endif
    case SYS_mkdirat:
        name = "syscall(SYS_mkdirat)";
        return placed(args[0], args[1]);
    default:
        // `name` stays null here, which is harmless because the empty path keeps the caller from
        // passing it to writeAllowed.
        return std::filesystem::path();
    }
}

// Up to six arguments, as the system takes them; the C library's syscall()
// reads as many.
long watchedSyscall(long number, ...)
{
    long args[6];
    va_list list;
    va_start(list, number);
    // Six are read whatever the call takes, so those the plug-in did not pass hold arbitrary
    // values. They are handed on unread; syscallTarget looks just at the arguments its call number
    // defines.
    for (long& arg : args) {
        arg = va_arg(list, long);
    }
    va_end(list);
    const char* name = nullptr;
    std::filesystem::path target = syscallTarget(number, args, name);
    if (!target.empty() && !writeAllowed(name, target)) {
        // The -1 widens to long, which is how syscall() itself reports a failure, with the reason
        // in errno.
        return refuse();
    }
    return originalSyscall(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

void* watchedNew(size_t size)
{
    // This form throws when memory runs out, so the line that records the block is reached only
    // with a real block, and the exception goes on to the plug-in.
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
    // The nothrow forms return null on failure instead of throwing; noteAllocated takes null as
    // nothing.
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
    // Noted before the memory is given back. Afterwards another thread could be handed the same
    // address at once, and a late note would then drop the entry of the new block.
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
    // The size is passed on for the deallocation function; the record finds the block by its
    // address alone.
    noteReleased(block);
    originalDeleteSized(block, size);
}

void watchedDeleteArraySized(void* block, size_t size)
{
    noteReleased(block);
    originalDeleteArraySized(block, size);
}

} // namespace

// Adds this platform's replacements to the end of the list, keeping what the caller put there. A
// replacement that has no row here is reached neither through a slot nor through a look-up by
// name.
void addPlatformHooks(std::vector<ImportHook>& hooks)
{
    // The names are the symbols as a module's tables spell them, so the C++ operators appear
    // mangled: _Znwm is operator new with an unsigned long size and _ZdaPv is operator delete[].
    // In a row the replacement and the pointer must have the signature of the named function. Some
    // names share a pair, as mkstemp and mkstemp64 do.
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
                                  importHook("posix_memalign", watchedPosixMemalign, originalPosixMemalign),
                                  importHook("aligned_alloc", watchedAlignedAlloc, originalAlignedAlloc),
                                  importHook("memalign", watchedMemalign, originalMemalign),
                                  importHook("valloc", watchedValloc, originalValloc),
                                  importHook("pvalloc", watchedPvalloc, originalPvalloc),
                                  importHook("reallocarray", watchedReallocarray, originalReallocarray),
                                  importHook("strndup", watchedStrndup, originalStrndup),
                                  importHook("wcsdup", watchedWcsdup, originalWcsdup),
                                  importHook("vasprintf", watchedVasprintf, originalVasprintf),
                                  importHook("__vasprintf_chk", watchedVasprintfChk, originalVasprintfChk),
                                  importHook("asprintf", watchedAsprintf, originalAsprintf),
                                  importHook("__asprintf_chk", watchedAsprintfChk, originalAsprintfChk),
                                  importHook("getline", watchedGetline, originalGetline),
                                  importHook("getdelim", watchedGetdelim, originalGetdelim),
                                  importHook("__getdelim", watchedGetdelim, originalGetdelim),
                                  importHook("mmap", watchedMmap, originalMmap),
                                  importHook("mmap64", watchedMmap64, originalMmap64),
                                  importHook("munmap", watchedMunmap, originalMunmap),
                                  importHook("dlsym", watchedDlsym, originalDlsym),
                                  importHook("dlvsym", watchedDlvsym, originalDlvsym),
                                  importHook("mkstemp", watchedMkstemp, originalMkstemp),
                                  importHook("mkstemp64", watchedMkstemp, originalMkstemp),
                                  importHook("mkostemp", watchedMkostemp, originalMkostemp),
                                  importHook("mkostemp64", watchedMkostemp, originalMkostemp),
                                  importHook("mkstemps", watchedMkstemps, originalMkstemps),
                                  importHook("mkostemps", watchedMkostemps, originalMkostemps),
                                  importHook("renameat", watchedRenameat, originalRenameat),
                                  importHook("renameat2", watchedRenameat2, originalRenameat2),
                                  importHook("unlinkat", watchedUnlinkat, originalUnlinkat),
                                  importHook("mkdirat", watchedMkdirat, originalMkdirat),
                                  importHook("rmdir", watchedRmdir, originalRmdir),
                                  importHook("link", watchedLink, originalLink),
                                  importHook("symlink", watchedSymlink, originalSymlink),
                                  importHook("truncate", watchedTruncate, originalTruncate),
                                  importHook("syscall", watchedSyscall, originalSyscall),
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
