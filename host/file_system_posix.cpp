/*
 * Answers the file system questions of file_system_platform.h and file_system.h with POSIX calls.
 * A replacement runs through finalTarget(), createTemporaryFile() in that target's folder and,
 * once the file is written, systemReplace(). Failures come back as an errno value or as its text,
 * and the functions keep no state between calls.
 */
#include "host/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/file_system_platform.h"
#include "host/system_error.h"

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

} // namespace

namespace platform_files {

// A set of characters for find_last_of. The header's extern declaration gives this const external
// linkage; without it the name would be private to this file.
const char* const folderSeparators = "/";

bool existingIdentity(const std::string& path, FileIdentity& identity)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    // `newName` is not touched, so the caller passes a cleared identity.
    identity.exists = true;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.index = static_cast<uint64_t>(info.st_ino);
    return true;
}

std::string leafName(const std::string& path)
{
    size_t slash = path.find_last_of(folderSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool systemReplace(const std::string& from, const std::string& to, std::string& error)
{
    // rename replaces an existing `to` in one step, but fails when the two lie on different file
    // systems.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = systemErrorText(errno);
        return false;
    }
    return true;
}

std::FILE* createTemporaryFile(const std::string& folder, const std::string& target, std::string& temporary, int& code)
{
    std::string pattern = folder + "/." + leafName(target) + ".tmp-XXXXXX";
    std::string buffer = pattern;
    int descriptor = mkstemp(&buffer[0]);
    if (descriptor < 0) {
        // errno is copied before any cleanup here and below, since close and unlink may change it.
        code = errno;
        return nullptr;
    }
    temporary = buffer;
    // mkstemp gives the file mode 0600, and the rename would carry that to the target.
    if (fchmod(descriptor, permissionsFor(target)) != 0) {
        code = errno;
        close(descriptor);
        unlink(buffer.c_str());
        return nullptr;
    }
    // From here the stream owns the descriptor, unless fdopen fails.
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        code = errno;
        close(descriptor);
        unlink(buffer.c_str());
    }
    return file;
}

// A symbolic link is followed, so the file it names is replaced, not the link.
std::string finalTarget(const std::string& path)
{
    struct stat info;
    // lstat looks at the link itself, where stat would report the file behind it.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

} // namespace platform_files

FileKind fileKind(const std::string& path)
{
    struct stat info;
    // Follows links, and takes any failure as Missing.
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

bool openFileSize(std::FILE* file, uint64_t& size)
{
    struct stat info;
    // Unflushed stream data is not included.
    if (fstat(fileno(file), &info) != 0 || info.st_size < 0) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

} // namespace talvenor
