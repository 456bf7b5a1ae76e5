// Files as the host sees them: what a path names, whether two paths name the
// same file however they are spelled, and writing a file so that the old one
// survives any failure.
//
// Every file the host writes goes to a new temporary file in the target's
// folder, is flushed and closed with each step checked, and only then is
// renamed over the target (on Windows with MoveFileExA and
// MOVEFILE_REPLACE_EXISTING). On any failure the temporary file is removed
// and the target is left as it was.
#ifndef TALVENOR_HOST_FILES_FILE_SYSTEM_H
#define TALVENOR_HOST_FILES_FILE_SYSTEM_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace talvenor {

// Pipe: a FIFO (POSIX only).
enum class FileKind { Missing, Regular, Folder, Pipe, Other };

// What a path names, following symbolic links.
FileKind fileKind(const std::string& path);

// Whether `path` names a device a log may be written to: a terminal, the
// null device (and /dev/full, which holds nothing either), or the program's
// own standard output or error, whatever they are (what /dev/stdout names).
// Nothing is opened to tell.
bool isTerminalOrNullDevice(const std::string& path);

// "is a folder", "is not a regular file" or "does not exist": the words for
// a kind that is not a regular file.
const char* fileKindProblem(FileKind kind);

// Who a file is: device and inode (on Windows the volume serial number and
// the file index). A file that does not exist yet is named by its folder's
// identity and its name in that folder, so two spellings of one new file
// still compare equal.
struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t index = 0;
    std::string newName; // when !exists: the name within the folder identified above
};

bool operator==(const FileIdentity& a, const FileIdentity& b);

// The identity of `path`. False, with the reason in `error`, when neither
// the file nor its folder can be found.
bool fileIdentity(const std::string& path, FileIdentity& identity, std::string& error);

// The identity of the file that a write opening `path` in place (as
// fopen(path, "w") does) writes: as fileIdentity, but a symbolic link that
// leads to no file yet names the file it would make.
bool writtenFileIdentity(const std::string& path, FileIdentity& identity, std::string& error);

// The folder part of `path`: "." for a bare name.
std::string folderOf(const std::string& path);

// Size of the open file in bytes; false when the system cannot say.
bool openFileSize(std::FILE* file, uint64_t& size);

// Checks that a file can be created in `folder` by creating and removing a
// temporary one there. False, with the reason in words, when not.
bool folderIsWritable(const std::string& folder, std::string& error);

// The file being written by writeFileSafely.
class OutputFile {
public:
    explicit OutputFile(std::FILE* file) : file_(file) { }
    // Appends `size` bytes; false (and every later call false) once a write
    // has failed.
    bool write(const void* data, size_t size);
    bool failed() const { return failed_; }
    int error() const { return errno_; }

private:
    std::FILE* file_;
    bool failed_ = false;
    int errno_ = 0;
};

// Whether writeFileSafely may write `path`: false, with the reason in
// `error`, for a folder or a device, a symbolic link that leads to no file
// or loops, and an existing file whose permissions forbid writing (also for
// the superuser, as editors refuse a read-only file), that this user may not
// write, or whose owner a new file in its place could not keep.
bool targetIsReplaceable(const std::string& path, std::string& error);

// How many other names (hard links) the file a write to `path` would
// replace has: they keep the old contents. 0 for a new file.
unsigned otherNamesOf(const std::string& path);

// Writes the file at `path` through a temporary file in its folder: checks
// targetIsReplaceable, calls `contents` to write the bytes, then flushes,
// closes and renames over the target, which keeps its permissions (and, on
// POSIX, its owner and group). A symbolic link is followed: the file it leads
// to is replaced and the link stays. False, with the reason in `error`, when
// the target is refused, `contents` fails or any step does; then the target
// is untouched and no temporary file is left, also when the program is ended
// by a signal meanwhile (host/files/pending_files.h).
bool writeFileSafely(const std::string& path, const std::function<bool(OutputFile&)>& contents, std::string& error);

// The system calls writeFileSafely makes, replaceable so that tests can make
// any step fail.
struct FileCalls {
    size_t (*write)(const void* data, size_t size, std::FILE* file);
    int (*flush)(std::FILE* file);
    int (*close)(std::FILE* file);
    // Renames `from` over `to`; false with the reason in `error`.
    bool (*replace)(const std::string& from, const std::string& to, std::string& error);
};

// The calls in use; the system's own unless a test changed them.
FileCalls& fileCalls();
// The system's own calls.
FileCalls systemFileCalls();

} // namespace talvenor

#endif
