#include "host/files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/files/file_system_platform.h"
#include "host/files/system_error.h"

namespace talvenor {

namespace {

// The permissions a new file gets: the existing target's, or those the
// umask leaves of rw-rw-rw-.
mode_t permissionsFor(const std::string& target)
{
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        return info.st_mode & 07777;
    }
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Whether this process may give a file the group `group`.
bool inGroup(gid_t group)
{
    if (group == getegid()) {
        return true;
    }
    int count = getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<size_t>(count));
    count = getgroups(count, groups.data());
    for (int g = 0; g < count; ++g) {
        if (groups[static_cast<size_t>(g)] == group) {
            return true;
        }
    }
    return false;
}

} // namespace

namespace platform_files {

bool existingIdentity(const std::string& path, uint64_t& device, uint64_t& index)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    device = static_cast<uint64_t>(info.st_dev);
    index = static_cast<uint64_t>(info.st_ino);
    return true;
}

std::string comparedName(const std::string& name)
{
    return name;
}

bool systemReplace(const std::string& from, const std::string& to, std::string& error)
{
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = systemErrorText(errno);
        return false;
    }
    return true;
}

int syncFile(std::FILE* file)
{
    // A terminal, a pipe or a device has nothing to write through.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && !S_ISREG(info.st_mode)) {
        return 0;
    }
#if defined(__APPLE__)
    return fsync(fileno(file));
#else
    return fdatasync(fileno(file));
#endif
}

bool syncFolder(const std::string& folder, std::string& error)
{
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 || fsync(descriptor) != 0) {
        error = systemErrorText(errno);
        if (descriptor >= 0) {
            close(descriptor);
        }
        return false;
    }
    close(descriptor);
    return true;
}

namespace {

// The temporary file's name: the target's name, cut short (a name of up to
// NAME_MAX bytes is valid, and its temporary file beside it must be too).
std::string temporaryStem(const std::string& folder, const std::string& target)
{
    return folder + "/." + leafName(target).substr(0, 32) + ".tmp-";
}

// Gives the new file the old one's owner and group (replacementProblem
// refused a file whose owner cannot be kept), then its permissions:
// changing the owner clears the set-user-ID bits. 0, or the errno-style
// reason.
int keepOwnerAndPermissions(int descriptor, const std::string& target)
{
    struct stat old;
    bool keepOwner = stat(target.c_str(), &old) == 0 && (old.st_uid != geteuid() || old.st_gid != getegid());
    if ((keepOwner && fchown(descriptor, old.st_uid, old.st_gid) != 0) ||
        fchmod(descriptor, permissionsFor(target)) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

std::FILE* createTemporaryFile(const std::string& folder, const std::string& target, std::string& temporary, int& code)
{
    std::string buffer = temporaryStem(folder, target) + "XXXXXX";
    int descriptor = mkstemp(&buffer[0]);
    if (descriptor < 0) {
        code = errno;
        return nullptr;
    }
    temporary = buffer;
    code = keepOwnerAndPermissions(descriptor, target);
    if (code != 0) {
        close(descriptor);
        unlink(buffer.c_str());
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        code = errno;
        close(descriptor);
        unlink(buffer.c_str());
    }
    return file;
}

std::FILE* createUnnamedFile(
    const std::string& folder, const std::string& target, int& held, std::string& name, int& code)
{
#if defined(O_TMPFILE)
    int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        code = errno;
        return nullptr;
    }
    // The file is opened again, and put in place, through its name in /proc.
    std::string own = "/proc/self/fd/" + std::to_string(descriptor);
    code = access(own.c_str(), F_OK) != 0 ? errno : keepOwnerAndPermissions(descriptor, target);
    int second = code == 0 ? fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    std::FILE* file = second >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr) {
        code = code != 0 ? code : errno;
        close(descriptor);
        if (second >= 0) {
            close(second);
        }
        return nullptr;
    }
    static unsigned made = 0;
    held = second;
    name = temporaryStem(folder, target) + std::to_string(getpid()) + "-" + std::to_string(++made);
    return file;
#else
    (void)folder;
    (void)target;
    (void)held;
    (void)name;
    code = EOPNOTSUPP;
    return nullptr;
#endif
}

int nameUnnamedFile(int held, const char* name)
{
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the descriptor's name in /proc
    // serves every user.
    if (linkat(held, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) {
        return 0;
    }
    char own[40];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", held);
    return linkat(AT_FDCWD, own, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

void releaseUnnamedFile(int held)
{
    close(held);
}

// A symbolic link is followed, so the file it leads to is replaced, not the
// link. One that leads nowhere is refused: renaming over it would put a
// file in the link's place.
bool finalTarget(const std::string& path, std::string& target, std::string& error)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        target = path;
        return true;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved != nullptr) {
        target = resolved;
        std::free(resolved);
        return true;
    }
    int code = errno;
    if (code == ELOOP) {
        error = "it is a symbolic link that leads round in a loop";
    } else if (code == ENOENT) {
        error = "it is a symbolic link to a file that does not exist";
    } else {
        error = "it is a symbolic link that cannot be followed: " + systemErrorText(code);
    }
    return false;
}

std::string linkedPath(const std::string& path)
{
    std::string at = path;
    for (int links = 0; links < 40; ++links) {
        struct stat info;
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return at;
        }
        std::vector<char> text(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t length = readlink(at.c_str(), text.data(), text.size());
        if (length <= 0 || static_cast<size_t>(length) >= text.size()) {
            return at;
        }
        std::string next(text.data(), static_cast<size_t>(length));
        size_t slash = at.find_last_of('/');
        at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
    }
    return at;
}

std::string replacementProblem(const std::string& target)
{
    struct stat info;
    if (stat(target.c_str(), &info) != 0) {
        return std::string();
    }
    if ((info.st_mode & 0222) == 0) {
        return "the file is read-only";
    }
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        return "this user may not write the file";
    }
    bool superuser = geteuid() == 0;
    if (!superuser && (info.st_uid != geteuid() || !inGroup(info.st_gid))) {
        return "the file belongs to another user or group, which a new file in its place would not keep";
    }
    return std::string();
}

unsigned nameCount(const std::string& target)
{
    struct stat info;
    if (stat(target.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<unsigned>(info.st_nlink);
}

} // namespace platform_files

FileKind fileKind(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return FileKind::Missing;
    }
    if (S_ISDIR(info.st_mode)) {
        return FileKind::Folder;
    }
    if (S_ISFIFO(info.st_mode)) {
        return FileKind::Pipe;
    }
    return S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::Other;
}

bool deviceNameOf(const std::string&, std::string&)
{
    return false;
}

bool openFileIsRegular(std::FILE* file)
{
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

bool isTerminalOrNullDevice(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open;
        if (fstat(stream, &open) == 0 && open.st_dev == info.st_dev && open.st_ino == info.st_ino) {
            return true;
        }
    }
    if (!S_ISCHR(info.st_mode)) {
        return false;
    }
    // Linux's device numbers: 1,3 /dev/null and 1,7 /dev/full; 4 the
    // virtual consoles and serial terminals' tty names, 5,0 /dev/tty, 5,1
    // /dev/console, 136 to 143 the pseudo-terminals.
    unsigned major = ::major(info.st_rdev);
    unsigned minor = ::minor(info.st_rdev);
    return (major == 1 && (minor == 3 || minor == 7)) || (major == 4 && minor < 64) || (major == 5 && minor <= 1) ||
           (major >= 136 && major <= 143);
}

bool openFileSize(std::FILE* file, uint64_t& size)
{
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || info.st_size < 0) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace talvenor
