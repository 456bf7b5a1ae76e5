// Preloaded into Talvenor.exe by a session test (LD_PRELOAD): the flush of
// a temporary file the host writes for TALVENOR_HELD_SAVE_NAME (a file name
// without its folder; the temporary file is one beside it whose name holds
// it) never returns. The process writes the temporary file's path to
// TALVENOR_HELD_SAVE_MARKER and waits, so that the test can end it in the
// middle of the save.
//
// A save's file with no name yet (O_TMPFILE) is told by its permissions:
// the one given TALVENOR_HELD_SAVE_MODE (octal, the target's own) by fchmod;
// the marker gets what /proc says of it ("/folder/#INODE (deleted)").
//
// TALVENOR_HELD_SAVE_AFTER=N lets the first N such saves through first (a
// save being a temporary file of its own), and with
// TALVENOR_HELD_SAVE_FAILING=1 each of those N fails its flushes (EIO), so
// that a test can end the last of many saves, or of many failed ones.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether `path` is a temporary file beside `name`: in a folder, its name
// holds `name` and is not `name` itself.
bool besideTheSave(const char* path, const char* name)
{
    const char* leaf = std::strrchr(path, '/');
    return leaf != nullptr && std::strstr(leaf + 1, name) != nullptr && std::strcmp(leaf + 1, name) != 0;
}

// The saves seen: a save may flush its file more than once, so a new
// temporary file's name starts the next.
long savesSeen = 0;
char lastTemporary[4096];

// The descriptor of the last unnamed file given the save's permissions, and
// whether it has been flushed since.
int unnamedSave = -1;
bool unnamedFlushed = false;

// Whether `file` is the save's unnamed file; `fresh` whether it is flushed
// for the first time.
bool isUnnamedSave(std::FILE* file, bool& fresh)
{
    struct stat info;
    if (unnamedSave < 0 || fileno(file) != unnamedSave || fstat(unnamedSave, &info) != 0 || info.st_nlink != 0) {
        return false;
    }
    fresh = !unnamedFlushed;
    unnamedFlushed = true;
    return true;
}

} // namespace

extern "C" int fchmod(int descriptor, mode_t mode)
{
    using Chmod = int (*)(int, mode_t);
    static Chmod system = reinterpret_cast<Chmod>(dlsym(RTLD_NEXT, "fchmod"));
    const char* held = std::getenv("TALVENOR_HELD_SAVE_MODE");
    if (held != nullptr && (mode & 07777) == static_cast<mode_t>(std::strtol(held, nullptr, 8))) {
        unnamedSave = descriptor;
        unnamedFlushed = false;
    } else if (descriptor == unnamedSave) {
        unnamedSave = -1; // another file's, on the number the save's had
    }
    return system(descriptor, mode);
}

extern "C" int fflush(std::FILE* file)
{
    using Flush = int (*)(std::FILE*);
    static Flush system = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "fflush"));
    if (file != nullptr) {
        char path[4096];
        std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
        ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
        const char* marker = std::getenv("TALVENOR_HELD_SAVE_MARKER");
        const char* name = std::getenv("TALVENOR_HELD_SAVE_NAME");
        bool fresh = false;
        bool unnamed = length > 0 && isUnnamedSave(file, fresh);
        if (length > 0 && marker != nullptr && name != nullptr &&
            (path[length] = '\0', unnamed || besideTheSave(path, name))) {
            const char* after = std::getenv("TALVENOR_HELD_SAVE_AFTER");
            const char* failing = std::getenv("TALVENOR_HELD_SAVE_FAILING");
            if (unnamed ? fresh : std::strcmp(path, lastTemporary) != 0) {
                std::memcpy(lastTemporary, path, static_cast<size_t>(length) + 1);
                ++savesSeen;
            }
            if (after != nullptr && savesSeen <= std::atol(after)) {
                if (failing != nullptr && std::strcmp(failing, "1") == 0) {
                    errno = EIO;
                    return EOF;
                }
                return system(file);
            }
            int out = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                (void)!write(out, path, static_cast<size_t>(length));
                close(out);
            }
            for (;;) {
                pause();
            }
        }
    }
    return system(file);
}
