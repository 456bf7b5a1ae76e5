// The file a transcript of host calls goes to (--transcript), written the
// host's safe way: the lines go to a new temporary file in the target's
// folder, each flushed as it is written, so that a crash loses no line
// already written; only finish() puts the file in place, renaming it over the
// target. A transcript that fails to be written or finished leaves the target
// as it was and no temporary file behind.
//
// Other processes (the validator's child processes) may add lines to the
// temporary file while its owner has it closed.
#ifndef TALVENOR_HOST_TRANSCRIPT_TRANSCRIPT_FILE_H
#define TALVENOR_HOST_TRANSCRIPT_TRANSCRIPT_FILE_H

#include <string>

#include "host/files/file_system.h"
#include "host/transcript/recording_host.h"

namespace talvenor {

class TranscriptFile final : public TranscriptSink {
public:
    TranscriptFile() = default;
    // Closes the file; an owner's unfinished temporary file is removed.
    ~TranscriptFile() = default;
    TranscriptFile(const TranscriptFile&) = delete;
    TranscriptFile& operator=(const TranscriptFile&) = delete;

    // Creates the temporary file for `path` and opens it. False, with the
    // reason in words, when the target is no regular file or nothing can be
    // created in its folder.
    bool create(const std::string& path, std::string& error);
    // Opens another process's temporary file to add lines to it; it is
    // neither put in place nor removed by this object.
    bool appendTo(const std::string& temporary, std::string& error);

    // Writes `line` and a line feed, and flushes them. After the first
    // failure nothing more is written; failed() tells.
    void writeLine(const std::string& line) override;

    // Closes the file, keeping it where it is, to be added to by another
    // process or reopened.
    void close();
    // Opens the closed temporary file again, to add lines at its end; a
    // last line another writer left unfinished (a child process ended in
    // the middle of it) is ended first, so that the next line is whole.
    bool reopen();

    // Closes the file and renames it over the target. False, with the reason
    // in `error`, when a write failed or the file cannot be put in place;
    // the temporary file is removed then.
    bool finish(std::string& error);
    // Closes and removes the temporary file, leaving the target as it was
    // (a transcript another writer failed to write).
    void discard();

    // At a crash of the program: adds {"ended": reportLine} and puts the
    // file in place, allocating nothing (the heap may be what crashed).
    // Nothing is done for a transcript whose writing failed.
    void finishAtCrash(const char* reportLine);

    bool failed() const { return failed_; }
    // Why writing failed, in words.
    const std::string& failure() const { return failure_; }
    // The temporary file's name (to hand to another process).
    const std::string& temporaryPath() const { return temporary_.path(); }

private:
    void fail(int code);

    TemporaryFile temporary_;
    bool failed_ = false;
    std::string failure_;
};

} // namespace talvenor

#endif
