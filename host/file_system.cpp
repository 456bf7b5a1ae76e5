/*
 * Identifies files, describes their kind and replaces them in one step. writeFileSafely() writes
 * to a temporary file in the target's own folder and renames it over the target once writing,
 * flushing and closing have succeeded, so an earlier failure leaves the old file untouched. Its
 * write, flush, close and replace steps go through the table from fileCalls(), whose entries a
 * caller can exchange. The platform sections supply the same set of helpers for Windows and POSIX
 * to the common code below them.
 */
#include "host/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace talvenor {

std::string systemErrorText(int code)
{
    switch (code) {
    case ENOSPC:
        return "the disk is full";
    case EFBIG:
        return "the file would be larger than allowed";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOENT:
        return "the folder does not exist";
    case EISDIR:
        return "is a folder";
    default:
        return strerror(code);
    }
}

#if defined(_WIN32)

std::string windowsErrorText(unsigned long code)
{
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call allocate the text and store its address here,
    // which is why the address of `text` is passed under a cast and the block goes back through
    // LocalFree.
    char* text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result;
    if (length > 0 && text != nullptr) {
        result.assign(text, length);
        // System messages usually end in a full stop and a line break; these are cut so that the
        // text can stand inside a longer message.
        while (!result.empty() &&
               (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.')) {
            result.pop_back();
        }
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    return result.empty() ? "Windows error " + std::to_string(code) : result;
}

#endif

namespace {

#if defined(_WIN32)

bool existingIdentity(const std::string& path, FileIdentity& identity)
{
    // No access rights asked: attributes only, and folders open too.
    HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    // Closed before the result is looked at, so that both outcomes release the handle.
    CloseHandle(handle);
    if (!ok) {
        return false;
    }
    identity.exists = true;
    identity.device = info.dwVolumeSerialNumber;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 0x100000002.
    identity.index = (uint64_t {info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

std::string leafName(const std::string& path)
{
    size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Windows file names compare without regard to case.
    for (char& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

size_t systemWrite(const void* data, size_t size, std::FILE* file)
{
    return std::fwrite(data, 1, size, file);
}

bool systemReplace(const std::string& from, const std::string& to, std::string& error)
{
    // Without the flag the move fails when `to` already exists.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        error = windowsErrorText(GetLastError());
        return false;
    }
    return true;
}

// A new, empty file in `folder` with a name of its own.
std::FILE* createTemporaryFile(const std::string& folder, const std::string&, std::string& temporary, int& code)
{
    char name[MAX_PATH];
    // With 0 as its number argument the call picks an unused name and also creates the file, so a
    // failed fopen below has to delete it again.
    if (GetTempFileNameA(folder.c_str(), "tlv", 0, name) == 0) {
        code = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    temporary = name;
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        // Saved before the deletion, which could change errno.
        code = errno;
        DeleteFileA(name);
    }
    return file;
}

std::string finalTarget(const std::string& path)
{
    return path;
}

#else

bool existingIdentity(const std::string& path, FileIdentity& identity)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity.exists = true;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.index = static_cast<uint64_t>(info.st_ino);
    return true;
}

std::string leafName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

size_t systemWrite(const void* data, size_t size, std::FILE* file)
{
    return std::fwrite(data, 1, size, file);
}

bool systemReplace(const std::string& from, const std::string& to, std::string& error)
{
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = systemErrorText(errno);
        return false;
    }
    return true;
}

// The permissions a new file gets: the existing target's, or those the
// umask leaves of rw-rw-rw-.
mode_t permissionsFor(const std::string& target)
{
    struct stat info;
    if (stat(target.c_str(), &info) == 0) {
        return info.st_mode & 07777;
    }
    // The umask can be read only by setting it, so the next call puts the old value back. A mask
    // of 022 gives 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::FILE* createTemporaryFile(const std::string& folder, const std::string& target, std::string& temporary, int& code)
{
    // The name derives from the target's: folder "out" and target "out/a.srf" give
    // "out/.a.srf.tmp-" and six characters chosen by mkstemp.
    std::string pattern = folder + "/." + leafName(target) + ".tmp-XXXXXX";
    std::string buffer = pattern;
    // mkstemp overwrites the X characters in place, so it needs a writable buffer, and it opens
    // the file as it creates it.
    int descriptor = mkstemp(&buffer[0]);
    if (descriptor < 0) {
        code = errno;
        return nullptr;
    }
    temporary = buffer;
    // mkstemp creates the file for its owner alone (0600). The mode is set here because the later
    // rename carries this file's permissions to the target.
    if (fchmod(descriptor, permissionsFor(target)) != 0) {
        code = errno;
        close(descriptor);
        unlink(buffer.c_str());
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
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
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    // Given null, realpath allocates the result itself, hence the free below.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

#endif

int systemFlush(std::FILE* file)
{
    return std::fflush(file);
}

int systemClose(std::FILE* file)
{
    return std::fclose(file);
}

void removeFile(const std::string& path)
{
    // The result is ignored: this is cleanup, and the caller already has its own outcome to
    // report.
    std::remove(path.c_str());
}

} // namespace

FileKind fileKind(const std::string& path)
{
#if defined(_WIN32)
    struct _stat64 info;
    // Any failure of the query counts as Missing, not just an absent file.
    if (_stat64(path.c_str(), &info) != 0) {
        return FileKind::Missing;
    }
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
        return FileKind::Folder;
    }
    return (info.st_mode & _S_IFMT) == _S_IFREG ? FileKind::Regular : FileKind::Other;
#else
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is Regular. Any failure of the
    // query counts as Missing.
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
#endif
}

// Gives the end of a sentence whose subject the caller supplies, as in "the target is a folder".
const char* fileKindProblem(FileKind kind)
{
    switch (kind) {
    case FileKind::Missing:
        return "does not exist";
    case FileKind::Folder:
        return "is a folder";
    case FileKind::Pipe:
    case FileKind::Other:
        return "is not a regular file";
    case FileKind::Regular:
        break;
    }
    return "is a regular file";
}

bool operator==(const FileIdentity& a, const FileIdentity& b)
{
    // Existing files match by device and index, however their paths are spelled. Files yet to be
    // created match when their folder and their name do.
    return a.exists == b.exists && a.device == b.device && a.index == b.index && a.newName == b.newName;
}

std::string folderOf(const std::string& path)
{
#if defined(_WIN32)
    size_t slash = path.find_last_of("\\/");
#else
    size_t slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) {
        return ".";
    }
    // A slash in first place is the root and is kept: "/x" gives "/", while "a/b/c" gives "a/b"
    // and a bare "x" gives "." above.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool fileIdentity(const std::string& path, FileIdentity& identity, std::string& error)
{
    // Cleared first, because existingIdentity() fills in neither newName nor, on failure, anything
    // else.
    identity = FileIdentity {};
    if (existingIdentity(path, identity)) {
        return true;
    }
    FileIdentity folder;
    if (!existingIdentity(folderOf(path), folder)) {
        error = "its folder \"" + folderOf(path) + "\" does not exist";
        return false;
    }
    // A file that does not exist has no index of its own, so its folder's identity and its name
    // stand in. "a/x" and "a/../a/x" then compare equal.
    identity.device = folder.device;
    identity.index = folder.index;
    identity.newName = leafName(path);
    return true;
}

// Asks the system, so bytes still in the stream's buffer are not counted. `size` is left alone on
// failure.
bool openFileSize(std::FILE* file, uint64_t& size)
{
#if defined(_WIN32)
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0 || info.st_size < 0) {
        return false;
    }
#else
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || info.st_size < 0) {
        return false;
    }
#endif
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool folderIsWritable(const std::string& folder, std::string& error)
{
    FileKind kind = fileKind(folder);
    if (kind != FileKind::Folder) {
        error = "the folder \"" + folder + "\" " + (kind == FileKind::Missing ? "does not exist" : "is not a folder");
        return false;
    }
    std::string temporary;
    int code = 0;
    // Tries the real operation instead of reading permission bits, so a full or read-only disk
    // shows up too. The name passed only shapes the temporary name on POSIX.
    std::FILE* file = createTemporaryFile(folder, "talvenor-check", temporary, code);
    if (file == nullptr) {
        error = "no file can be created in the folder \"" + folder + "\": " + systemErrorText(code);
        return false;
    }
    std::fclose(file);
    removeFile(temporary);
    return true;
}

bool OutputFile::write(const void* data, size_t size)
{
    // A failure sticks: later writes are refused, and the first error code is kept for error().
    if (failed_) {
        return false;
    }
    // Cleared so that a stale code is not reported; a short write that sets no errno counts as
    // EIO.
    errno = 0;
    if (size > 0 && fileCalls().write(data, size, file_) != size) {
        failed_ = true;
        errno_ = errno != 0 ? errno : EIO;
    }
    return !failed_;
}

bool writeFileSafely(const std::string& path, const std::function<bool(OutputFile&)>& contents, std::string& error)
{
    // Resolved before the folder is taken, so the temporary file lands beside the file really
    // replaced. A rename cannot cross file systems.
    std::string target = finalTarget(path);
    FileKind kind = fileKind(target);
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        error = std::string("the target ") + fileKindProblem(kind);
        return false;
    }
    std::string folder = folderOf(target);
    std::string temporary;
    int code = 0;
    std::FILE* file = createTemporaryFile(folder, target, temporary, code);
    if (file == nullptr) {
        error = "cannot create a file in the folder \"" + folder + "\": " + systemErrorText(code);
        return false;
    }
    OutputFile output(file);
    bool written = false;
    try {
        written = contents(output);
    } catch (...) {
        // `contents` may throw; the stream and the temporary file are released before the
        // exception goes on to the caller.
        fileCalls().close(file);
        removeFile(temporary);
        throw;
    }
    if (written && !output.failed()) {
        errno = 0;
        // Buffered bytes may reach the system only now, so a full disk can first show here
        // although each write succeeded.
        if (fileCalls().flush(file) != 0) {
            code = errno != 0 ? errno : EIO;
            written = false;
        }
    } else {
        // Code 0 means that `contents` gave up without a write error, which selects the other
        // message below.
        code = output.failed() ? output.error() : 0;
        written = false;
    }
    errno = 0;
    // Closed on failure too, and before the rename. A close error counts only if nothing failed
    // earlier, so the first reason is the one reported.
    bool closed = fileCalls().close(file) == 0;
    if (written && !closed) {
        code = errno != 0 ? errno : EIO;
        written = false;
    }
    if (!written) {
        removeFile(temporary);
        error = code != 0 ? "cannot write the file: " + systemErrorText(code) : "cannot make the file's contents";
        return false;
    }
    std::string reason;
    if (!fileCalls().replace(temporary, target, reason)) {
        removeFile(temporary);
        error = "cannot put the new file in place: " + reason;
        return false;
    }
    return true;
}

FileCalls systemFileCalls()
{
    return FileCalls {systemWrite, systemFlush, systemClose, systemReplace};
}

FileCalls& fileCalls()
{
    // Made on first use and returned by reference, so a change to an entry applies to every later
    // call in the program.
    static FileCalls calls = systemFileCalls();
    return calls;
}

} // namespace talvenor
