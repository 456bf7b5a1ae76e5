/*
 * Writes lines to a temporary file and moves it over the target only if nothing failed. create()
 * or appendTo() opens the file, writeLine() adds to it, close() and reopen() let another process
 * write in between, and finish(), discard() or finishAtCrash() ends the work. The first failure is
 * kept in failed_ and failure_; it stops further lines and makes finish() remove the file.
 */
#include "host/transcript/transcript_file.h"

#include <cerrno>
#include <cstdio>

#include "host/files/system_error.h"

namespace talvenor {

bool TranscriptFile::create(const std::string& path, std::string& error)
{
    // Named: the validator's children add to it by its name.
    return temporary_.create(path, error, true);
}

bool TranscriptFile::appendTo(const std::string& temporary, std::string& error)
{
    int code = 0;
    if (!temporary_.openOthers(temporary, code)) {
        error = "cannot open \"" + temporary + "\": " + systemErrorText(code);
        return false;
    }
    return true;
}

void TranscriptFile::fail(int code)
{
    if (!failed_) {
        failed_ = true;
        // A failure that comes without an error code is reported as EIO, so that the reason does
        // not read as success.
        failure_ = systemErrorText(code != 0 ? code : EIO);
    }
}

void TranscriptFile::writeLine(const std::string& line)
{
    if (temporary_.stream() == nullptr || failed_) {
        return;
    }
    std::string text = line + '\n';
    int code = 0;
    if (!temporary_.write(text.data(), text.size(), code) || !temporary_.flush(code)) {
        fail(code);
    }
}

void TranscriptFile::close()
{
    int code = 0;
    if (!temporary_.close(code)) {
        fail(code);
    }
}

bool TranscriptFile::reopen()
{
    if (temporary_.stream() != nullptr || temporary_.path().empty()) {
        return temporary_.stream() != nullptr;
    }
    int code = 0;
    if (!temporary_.reopen("ab+", code)) {
        fail(code);
        return false;
    }
    std::FILE* file = temporary_.stream();
    // An empty file has no byte before its end, so the first seek fails and nothing counts as
    // unfinished. The seek after the read is needed because C allows no write straight after a
    // read on the same stream.
    bool unfinished = std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) != '\n';
    std::fseek(file, 0, SEEK_END);
    if (unfinished) {
        writeLine(std::string());
    }
    return !failed_;
}

void TranscriptFile::discard()
{
    close();
    temporary_.discard();
}

void TranscriptFile::finishAtCrash(const char* reportLine)
{
    std::FILE* file = temporary_.stream();
    if (file == nullptr || failed_ || !temporary_.owned()) {
        return;
    }
    // {"ended":"..."}, built in a block of its own.
    char line[1024];
    size_t at = 0;
    auto put = [&](const char* text) {
        for (; *text != '\0' && at < sizeof line; ++text) {
            line[at++] = *text;
        }
    };
    put("{\"ended\":\"");
    char escaped[7];
    // Stopping 16 bytes short leaves room for one more escape and the closing three characters, so
    // even a cut report ends as a whole line: at most 1007 + 6 + 3 = 1016 of 1024 bytes.
    for (const char* c = reportLine; *c != '\0' && at + 16 < sizeof line; ++c) {
        put(jsonEscaped(static_cast<unsigned char>(*c), escaped));
    }
    put("\"}\n");
    if (std::fwrite(line, 1, at, file) == at && std::fflush(file) == 0) {
        temporary_.putInPlaceAtCrash();
    }
}

bool TranscriptFile::finish(std::string& error)
{
    // Closed before failed_ is tested, since a write error may surface only at the close.
    close();
    if (!temporary_.owned() || temporary_.path().empty()) {
        error = "the file was not made here";
        return false;
    }
    std::string reason;
    if (!failed_ && !temporary_.putInPlace(reason)) {
        failed_ = true;
        failure_ = "cannot put the file in place: " + reason;
    }
    if (failed_) {
        temporary_.discard();
        error = failure_;
        return false;
    }
    return true;
}

} // namespace talvenor
