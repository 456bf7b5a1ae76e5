/*
 * Replaces files by writing a temporary one in the target's folder and renaming it over the
 * target, and makes the checks that come before. writeFileSafely takes a TemporaryFile through
 * create, the caller's writes, flush, sync, close and putInPlace, and discards it when a step
 * fails. Those steps call the system through the one table that fileCalls() returns, while opening
 * and removing files goes to the system directly. A temporary file is either named, and noted as
 * pending, or unnamed and kept alive by a second descriptor; held_ tells which, and decides how it
 * is placed and removed.
 */
#include "host/files/file_system.h"

#include <cerrno>

#include "host/files/file_system_platform.h"
#include "host/files/pending_files.h"
#include "host/files/system_error.h"

namespace talvenor {

using namespace platform_files;

namespace {

size_t systemWrite(const void* data, size_t size, std::FILE* file)
{
    return std::fwrite(data, 1, size, file);
}

int systemFlush(std::FILE* file)
{
    return std::fflush(file);
}

int systemClose(std::FILE* file)
{
    return std::fclose(file);
}

int systemSync(std::FILE* file)
{
    // The stream's own buffer goes to the system first, because syncFile writes through only what
    // the system already holds.
    return std::fflush(file) != 0 ? -1 : syncFile(file);
}

// Removes a temporary file and forgets it.
void removeTemporary(const std::string& path)
{
    PendingFileGuard guard;
    std::remove(path.c_str());
    forgetPendingFile(path);
}

// Creates the temporary file a write to `target` in `folder` makes: where
// the file system allows it, one with no name (`held` its second
// descriptor, `path` its name in /proc, `linkName` the name it is given
// before it is renamed over the target), else one named beside the target
// (`held` -1). Null, with the reason in `code`, when neither can be made.
std::FILE* openTemporary(const std::string& folder, const std::string& target, bool named, std::string& path, int& held,
    std::string& linkName, int& code)
{
    held = -1;
#if !defined(_WIN32)
    // Whatever stops the unnamed file, a named one is tried next, so `code` matters to the caller
    // only when both fail. With `held` 7, `path` becomes "/proc/self/fd/7".
    if (!named) {
        std::FILE* file = createUnnamedFile(folder, target, held, linkName, code);
        if (file != nullptr) {
            path = "/proc/self/fd/" + std::to_string(held);
            return file;
        }
        held = -1;
    }
#else
    (void)named;
    (void)linkName;
#endif
    return createTemporaryFile(folder, target, path, code);
}

// Closes the second descriptor of an unnamed file, which goes with it.
void release(int& held)
{
#if !defined(_WIN32)
    if (held >= 0) {
        releaseUnnamedFile(held);
    }
#endif
    // Descriptor numbers are used again by the system, so a second release must find -1 and not
    // close some other file.
    held = -1;
}

} // namespace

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
    // Files yet to be made carry their folder's device and index, so two of them in one folder
    // differ only in newName.
    return a.exists == b.exists && a.device == b.device && a.index == b.index && a.newName == b.newName;
}

bool fileIdentity(const std::string& path, FileIdentity& identity, std::string& error)
{
    // Cleared first, so that a newName from an earlier use cannot spoil the comparison of an
    // existing file.
    identity = FileIdentity {};
    if (existingIdentity(path, identity.device, identity.index)) {
        identity.exists = true;
        return true;
    }
    // The folder stands in for the missing file: "out/new" and "./out/new" get the same folder
    // numbers and the same newName, and so compare equal.
    if (!existingIdentity(folderOf(path), identity.device, identity.index)) {
        error = "its folder \"" + folderOf(path) + "\" does not exist";
        return false;
    }
    identity.newName = comparedName(leafName(path));
    return true;
}

bool writtenFileIdentity(const std::string& path, FileIdentity& identity, std::string& error)
{
    // Links are followed first because a link to no file would otherwise be taken for a new file
    // in the link's own folder.
    return fileIdentity(linkedPath(path), identity, error);
}

bool folderIsWritable(const std::string& folder, std::string& error, const std::string& target)
{
    FileKind kind = fileKind(folder);
    if (kind != FileKind::Folder) {
        error = "the folder \"" + folder + "\" " + (kind == FileKind::Missing ? "does not exist" : "is not a folder");
        return false;
    }
    std::string temporary;
    std::string linkName;
    int held = -1;
    int code = 0;
    std::FILE* file = openTemporary(folder, target, false, temporary, held, linkName, code);
    if (file == nullptr) {
        error = "no file can be created in the folder \"" + folder + "\": " + systemErrorText(code);
        return false;
    }
    std::fclose(file);
    // No second descriptor means the named kind was just made, so there is no other kind left to
    // try. An unnamed file has nothing to remove by name and vanishes when its last descriptor is
    // closed.
    if (held < 0) {
        std::remove(temporary.c_str());
        return true;
    }
    release(held);
    // The transcript's file is a named one: that is made and removed too.
    file = openTemporary(folder, target, true, temporary, held, linkName, code);
    if (file == nullptr) {
        error = "no file can be created in the folder \"" + folder + "\": " + systemErrorText(code);
        return false;
    }
    std::fclose(file);
    std::remove(temporary.c_str());
    return true;
}

bool OutputFile::write(const void* data, size_t size)
{
    // After a short write the file lacks bytes in the middle, so nothing more is added and errno_
    // keeps the first reason.
    if (failed_) {
        return false;
    }
    // Cleared so that a short write that sets no errno is reported as EIO, not with a value left
    // by an earlier call.
    errno = 0;
    if (size > 0 && fileCalls().write(data, size, file_) != size) {
        failed_ = true;
        errno_ = errno != 0 ? errno : EIO;
    }
    return !failed_;
}

bool targetIsReplaceable(const std::string& path, std::string& error)
{
    std::string device;
    if (deviceNameOf(path, device)) {
        error = "it is a device (" + device + "), not a regular file";
        return false;
    }
    std::string target;
    if (!finalTarget(path, target, error)) {
        return false;
    }
    FileKind kind = fileKind(target);
    // A missing target is accepted: the rename then simply makes a new file.
    if (kind != FileKind::Missing && kind != FileKind::Regular) {
        error = std::string("the target ") + fileKindProblem(kind);
        return false;
    }
    if (kind == FileKind::Regular) {
        error = replacementProblem(target);
        if (!error.empty()) {
            return false;
        }
    }
    return true;
}

unsigned otherNamesOf(const std::string& path)
{
    std::string target;
    std::string ignored;
    if (!finalTarget(path, target, ignored) || fileKind(target) != FileKind::Regular) {
        return 0;
    }
    unsigned names = nameCount(target);
    // The name being replaced is not counted: 3 names give 2. The test also keeps a count of 0,
    // which means unknown, from wrapping round.
    return names > 1 ? names - 1 : 0;
}

TemporaryFile::~TemporaryFile()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    // Closing the descriptor is all an unnamed file needs. A named one is removed only while
    // owned_ is set, so files already placed and files of other processes stay.
    if (held_ >= 0) {
        release(held_);
    } else if (owned_ && !path_.empty()) {
        removeTemporary(path_);
    }
}

bool TemporaryFile::create(const std::string& path, std::string& error, bool named)
{
    std::string target;
    // The link is resolved here as well, so that the temporary file lies in the real target's
    // folder, where a rename stays within one file system.
    if (!targetIsReplaceable(path, error) || !finalTarget(path, target, error)) {
        return false;
    }
    std::string folder = folderOf(target);
    int code = 0;
    {
        // One guard spans creating and noting the file, so the two count as one step. An unnamed
        // file is noted only in putInPlace, when it is about to get a name.
        PendingFileGuard guard;
        file_ = openTemporary(folder, target, named, path_, held_, linkName_, code);
        if (file_ != nullptr && held_ < 0) {
            notePendingFile(path_);
        }
    }
    if (file_ == nullptr) {
        // An attempt that failed late may have left its name here, and path() must be empty when
        // there is no file.
        path_.clear();
        error = "cannot create a file in the folder \"" + folder + "\": " + systemErrorText(code);
        return false;
    }
    target_ = target;
    owned_ = true;
    return true;
}

bool TemporaryFile::openOthers(const std::string& path, int& code)
{
    errno = 0;
    // Appending keeps what the other process has written, where "wb" would empty the file.
    file_ = std::fopen(path.c_str(), "ab");
    if (file_ == nullptr) {
        code = errno != 0 ? errno : EIO;
        return false;
    }
    path_ = path;
    owned_ = false;
    return true;
}

bool TemporaryFile::write(const void* data, size_t size, int& code)
{
    // Cleared before the write, since even a failing one may have added bytes that are not on the
    // disk yet.
    synced_ = false;
    errno = 0;
    if (size > 0 && fileCalls().write(data, size, file_) != size) {
        code = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool TemporaryFile::flush(int& code)
{
    errno = 0;
    if (fileCalls().flush(file_) != 0) {
        code = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool TemporaryFile::close(int& code)
{
    if (file_ == nullptr) {
        return true;
    }
    errno = 0;
    bool closed = fileCalls().close(file_) == 0;
    // fclose ends the stream even when it reports an error, so the pointer must not be used or
    // closed again.
    file_ = nullptr;
    if (!closed) {
        code = errno != 0 ? errno : EIO;
    }
    return closed;
}

bool TemporaryFile::reopen(const char* mode, int& code)
{
    errno = 0;
    // For an unnamed file this is the name in /proc, which works only while held_ is open. A mode
    // of "wb" would empty the file.
    file_ = std::fopen(path_.c_str(), mode);
    if (file_ == nullptr) {
        code = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool TemporaryFile::sync(int& code)
{
    bool wasClosed = file_ == nullptr;
    if (wasClosed && !reopen("ab", code)) {
        return false;
    }
    bool ok = syncToDisk(file_, code);
    int closeCode = 0;
    // The file is left open or closed as it was found. The close runs whatever the sync gave, but
    // its code is reported only when the sync succeeded, so the first failure is the one told.
    if (wasClosed && !close(closeCode) && ok) {
        code = closeCode;
        ok = false;
    }
    synced_ = ok;
    return ok;
}

bool TemporaryFile::putInPlace(std::string& reason)
{
    int code = 0;
    // This comes before the close because a closed file would have to be opened again to be
    // synced. A file that is not owned skips it and is refused below, once closed.
    if (owned_ && !path_.empty() && !synced_ && !sync(code)) {
        int unused = 0;
        close(unused);
        reason = "cannot write it to the disk: " + systemErrorText(code);
        return false;
    }
    if (!close(code)) {
        reason = systemErrorText(code);
        return false;
    }
    // A second call after a success ends here too, because placing the file clears path_ and
    // owned_.
    if (!owned_ || path_.empty()) {
        reason = "the file was not made here";
        return false;
    }
    if (held_ >= 0) {
        // Named first (noted, so that an ending by a signal removes the
        // name), then renamed over the target: a link replaces nothing.
        PendingFileGuard guard;
        notePendingFile(linkName_);
#if !defined(_WIN32)
        if (nameUnnamedFile(held_, linkName_.c_str()) != 0) {
            reason = "cannot name it: " + systemErrorText(errno);
            forgetPendingFile(linkName_);
            return false;
        }
#endif
        // On failure only the new name is taken back; held_, path_ and owned_ stay set, so that
        // discard still has the file to let go.
        if (!fileCalls().replace(linkName_, target_, reason)) {
            std::remove(linkName_.c_str());
            forgetPendingFile(linkName_);
            return false;
        }
        forgetPendingFile(linkName_);
        release(held_);
        path_.clear();
        owned_ = false;
    } else {
        PendingFileGuard guard;
        // On failure the file remains owned and noted, for discard to remove.
        if (!fileCalls().replace(path_, target_, reason)) {
            return false;
        }
        forgetPendingFile(path_);
        path_.clear();
        owned_ = false;
    }
    // The rename reaches the disk with the folder's entries.
    std::string folderReason;
    // Ownership is already given up here, so a failure is reported although the target has been
    // replaced, and a discard that follows removes nothing.
    if (!fileCalls().syncFolder(folderOf(target_), folderReason)) {
        reason = "its folder cannot be written to the disk (" + folderReason +
                 "): the new file is in place but may not survive a power cut";
        return false;
    }
    return true;
}

bool TemporaryFile::putInPlaceAtCrash()
{
    // Written through first, then closed: Windows renames no open file.
    if (file_ != nullptr) {
        fileCalls().sync(file_);
    }
    bool closed = file_ == nullptr || std::fclose(file_) == 0;
    file_ = nullptr;
    std::string unused;
    if (!closed || !owned_) {
        return false;
    }
    // The steps of putInPlace without the guard and the pending list. linkName_ was put together
    // when the file was created, so no name has to be built here.
    if (held_ >= 0) {
#if !defined(_WIN32)
        if (nameUnnamedFile(held_, linkName_.c_str()) != 0) {
            return false;
        }
#endif
        if (!fileCalls().replace(linkName_, target_, unused)) {
            std::remove(linkName_.c_str());
            return false;
        }
    } else if (!fileCalls().replace(path_, target_, unused)) {
        return false;
    }
    // This alone stops the destructor from removing path_. A held_ still set is closed there,
    // which does no harm to a file that now has a name.
    owned_ = false;
    return true;
}

void TemporaryFile::discard()
{
    int unused = 0;
    close(unused);
    if (owned_ && !path_.empty()) {
        if (held_ >= 0) {
            release(held_);
        } else {
            removeTemporary(path_);
        }
        path_.clear();
        owned_ = false;
    }
}

bool writeFileSafely(const std::string& path, const std::function<bool(OutputFile&)>& contents, std::string& error)
{
    TemporaryFile temporary;
    if (!temporary.create(path, error)) {
        return false;
    }
    // Borrows the stream, so it may be used only until temporary is closed.
    OutputFile output(temporary.stream());
    bool written = false;
    try {
        written = contents(output);
    } catch (...) {
        temporary.discard();
        throw;
    }
    int code = 0;
    // `contents` may return true after ignoring a failed write, so the output's own record is
    // asked as well.
    if (written && !output.failed()) {
        written = temporary.flush(code) && temporary.sync(code);
    } else {
        // A code of 0 means that `contents` gave up by itself, and selects the message without a
        // system reason below.
        code = output.failed() ? output.error() : 0;
        written = false;
    }
    int closeCode = 0;
    // Closed in every case, but its error counts only when all went well before. The sync above
    // still holds, so putInPlace need not open the file again.
    if (!temporary.close(closeCode) && written) {
        code = closeCode;
        written = false;
    }
    if (!written) {
        temporary.discard();
        error = code != 0 ? "cannot write the file: " + systemErrorText(code) : "cannot make the file's contents";
        return false;
    }
    std::string reason;
    if (!temporary.putInPlace(reason)) {
        temporary.discard();
        error = "cannot put the new file in place: " + reason;
        return false;
    }
    return true;
}

FileCalls systemFileCalls()
{
    // The order must match the members of FileCalls: flush, close and sync have the same type, so
    // swapping them would still compile.
    return FileCalls {systemWrite, systemFlush, systemClose, systemReplace, systemSync, syncFolder};
}

bool syncToDisk(std::FILE* file, int& code)
{
    errno = 0;
    if (fileCalls().sync(file) != 0) {
        code = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

FileCalls& fileCalls()
{
    // Set up once, at the first call. Callers get a reference, so an entry changed through it
    // holds for each later call in the program.
    static FileCalls calls = systemFileCalls();
    return calls;
}

} // namespace talvenor
