// Files as the host sees them: what a path names, whether two paths name the
// same file however they are spelled, and writing a file so that the old one
// survives any failure.
//
// Every file the host writes goes to a new temporary file in the target's
// folder (TemporaryFile), is flushed and closed with each step checked, and
// only then is renamed over the target (on Windows with MoveFileExA and
// MOVEFILE_REPLACE_EXISTING). On any failure the temporary file is removed
// and the target is left as it was.
#ifndef TALVENOR_HOST_FILES_FILE_SYSTEM_H
#define TALVENOR_HOST_FILES_FILE_SYSTEM_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "host/files/paths.h"

namespace talvenor {

// Pipe: a FIFO (POSIX only).
enum class FileKind { Missing, Regular, Folder, Pipe, Other };

// What a path names, following symbolic links.
FileKind fileKind(const std::string& path);

// On Windows, whether the last part of `path` is a reserved device name
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any case, with any
// extension and with trailing dots or spaces), which opens the device in
// whatever folder it is named: true, with the device's name in capitals in
// `device` (COM1 is a serial port, which a read waits on for ever). False
// natively, where such names are plain files.
bool deviceNameOf(const std::string& path, std::string& device);

// Whether the open `file` is a regular file on a disk (natively S_ISREG,
// on Windows GetFileType's FILE_TYPE_DISK): checked after opening, before
// reading, against a name that led elsewhere.
bool openFileIsRegular(std::FILE* file);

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

// Size of the open file in bytes; false when the system cannot say.
bool openFileSize(std::FILE* file, uint64_t& size);

// Checks that a file can be created in `folder` by creating and removing a
// temporary one there, the one a write to `target` in that folder makes
// (the same name and the same call; natively, where the file system makes
// files with no name, such a one and a named one, the transcript's kind),
// so that the check at start-up fails where the write would. False, with
// the reason in words, when not.
bool folderIsWritable(const std::string& folder, std::string& error, const std::string& target = "talvenor-check");

// The file being written by writeFileSafely.
class OutputFile {
public:
    explicit OutputFile(std::FILE* file) : file_(file) { }
    // Appends `size` bytes; false (and every later call false) once a write
    // has failed.
    bool write(const void* data, size_t size);
    // Hands every later write to the system as it is, in one write, with no
    // copy through stdio's buffer: for writers of large pieces. Called before
    // the first write.
    void unbuffered() { std::setvbuf(file_, nullptr, _IONBF, 0); }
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

// A new file beside the file it is to replace, the one way the host makes a
// file: created in the target's folder and noted (pending_files.h) so that an
// ending by a signal removes it, written, and then either put in place,
// renamed over the target, or discarded, leaving the target as it was. An
// object that goes away with its file neither put in place nor discarded
// removes it. Writes go through fileCalls(), so that tests can fail them.
class TemporaryFile {
public:
    TemporaryFile() = default;
    // Closes the file; an own file not put in place is removed.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates the file, open for writing, beside the file a write to `path`
    // replaces (the file a symbolic link leads to). Natively, where the file
    // system allows it, the file has no name until it is put in place
    // (O_TMPFILE; path() is then its name in /proc, for this process only),
    // so that nothing of it is left however the program ends, SIGKILL too;
    // elsewhere, and when `named` (a file another process opens by its
    // name), it is named beside the target and noted. False, with the reason
    // in words, when the target is refused (targetIsReplaceable) or no file
    // can be created in its folder.
    bool create(const std::string& path, std::string& error, bool named = false);
    // Opens `path`, a temporary file another process created, to add to it
    // (fopen's "ab"); this object neither puts it in place nor removes it.
    // False, with the errno-style reason in `code`, when it cannot be opened.
    bool openOthers(const std::string& path, int& code);

    // The open file; null before create and once closed.
    std::FILE* stream() const { return file_; }
    // Writes `size` bytes; false, with the errno-style reason in `code`, when
    // not all were written.
    bool write(const void* data, size_t size, int& code);
    // Flushes what is written; false, with the reason in `code`, when the
    // system refuses it.
    bool flush(int& code);
    // Closes the file, keeping it where it is. False, with the reason in
    // `code`, when closing failed (the last bytes may be lost); it is closed
    // all the same. True when it was not open.
    bool close(int& code);
    // Opens the closed file again with fopen's `mode`; false, with the
    // reason in `code`, when it cannot be opened.
    bool reopen(const char* mode, int& code);

    // Writes what is written through to the disk (syncToDisk below),
    // opening a closed file again to do so. False, with the reason in `code`,
    // when the system cannot.
    bool sync(int& code);

    // Writes the file through to the disk unless that was done since its
    // last write, closes it and renames it over the target, then writes the
    // folder through too: the new file survives a power cut. It is then
    // forgotten. False, with the system's reason in `reason`, when a step
    // fails or the file is not one this object created; it stays then, to
    // be discarded (but for the folder's step: the file is in place then).
    bool putInPlace(std::string& reason);
    // The same at a crash of the program, allocating nothing and forgetting
    // nothing (the heap may be what crashed). False when closing fails too.
    bool putInPlaceAtCrash();
    // Closes the file when open and, when this object created it, removes
    // and forgets it, leaving the target as it was; another's file stays.
    void discard();

    // The temporary file's name (to hand to another process); empty when
    // there is none.
    const std::string& path() const { return path_; }
    // Whether this object created the file (and so places or removes it).
    bool owned() const { return owned_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string target_;
    bool owned_ = false;
    bool synced_ = false;  // nothing written since the last sync
    int held_ = -1;        // an unnamed file's second descriptor, which keeps it
    std::string linkName_; // the name an unnamed file gets before the rename
};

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
    // Flushes the stream and writes the file through to the disk: 0, or -1
    // with errno set.
    int (*sync)(std::FILE* file);
    // Writes a folder's entries through to the disk; false with the reason.
    bool (*syncFolder)(const std::string& folder, std::string& error);
};

// Flushes `file` and writes it through to the disk (fileCalls().sync), as
// the end of a file that must survive a power cut. False, with the
// errno-style reason in `code`, when the system cannot.
bool syncToDisk(std::FILE* file, int& code);

// The calls in use; the system's own unless a test changed them.
FileCalls& fileCalls();
// The system's own calls.
FileCalls systemFileCalls();

} // namespace talvenor

#endif
