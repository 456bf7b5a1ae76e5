#include "host/transcript/transcript_file.h"

#include <cerrno>

#include "host/files/file_system.h"
#include "host/files/file_system_platform.h"
#include "host/files/pending_files.h"
#include "host/files/system_error.h"

namespace talvenor {

namespace {

// Removes the temporary file and forgets it.
void removeTemporary(const std::string& path)
{
    PendingFileGuard guard;
    std::remove(path.c_str());
    forgetPendingFile(path);
}

} // namespace

TranscriptFile::~TranscriptFile()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (owner_ && !temporary_.empty()) {
        removeTemporary(temporary_);
    }
}

bool TranscriptFile::create(const std::string& path, std::string& error)
{
    std::string target;
    if (!targetIsReplaceable(path, error) || !platform_files::finalTarget(path, target, error)) {
        return false;
    }
    std::string folder = folderOf(target);
    int code = 0;
    {
        PendingFileGuard guard;
        file_ = platform_files::createTemporaryFile(folder, target, temporary_, code);
        if (file_ != nullptr) {
            notePendingFile(temporary_);
        }
    }
    if (file_ == nullptr) {
        error = "cannot create a file in the folder \"" + folder + "\": " + systemErrorText(code);
        return false;
    }
    target_ = target;
    owner_ = true;
    return true;
}

bool TranscriptFile::appendTo(const std::string& temporary, std::string& error)
{
    errno = 0;
    file_ = std::fopen(temporary.c_str(), "ab");
    if (file_ == nullptr) {
        error = "cannot open \"" + temporary + "\": " + systemErrorText(errno != 0 ? errno : EIO);
        return false;
    }
    temporary_ = temporary;
    owner_ = false;
    return true;
}

void TranscriptFile::fail(int code)
{
    if (!failed_) {
        failed_ = true;
        failure_ = systemErrorText(code != 0 ? code : EIO);
    }
}

void TranscriptFile::writeLine(const std::string& line)
{
    if (file_ == nullptr || failed_) {
        return;
    }
    std::string text = line + '\n';
    errno = 0;
    if (fileCalls().write(text.data(), text.size(), file_) != text.size() || fileCalls().flush(file_) != 0) {
        fail(errno);
    }
}

void TranscriptFile::close()
{
    if (file_ == nullptr) {
        return;
    }
    errno = 0;
    if (fileCalls().close(file_) != 0) {
        fail(errno);
    }
    file_ = nullptr;
}

bool TranscriptFile::reopen()
{
    if (file_ != nullptr || temporary_.empty()) {
        return file_ != nullptr;
    }
    errno = 0;
    file_ = std::fopen(temporary_.c_str(), "ab+");
    if (file_ == nullptr) {
        fail(errno);
        return false;
    }
    bool unfinished = std::fseek(file_, -1, SEEK_END) == 0 && std::fgetc(file_) != '\n';
    std::fseek(file_, 0, SEEK_END);
    if (unfinished) {
        writeLine(std::string());
    }
    return !failed_;
}

void TranscriptFile::discard()
{
    close();
    if (owner_ && !temporary_.empty()) {
        removeTemporary(temporary_);
        temporary_.clear();
    }
}

void TranscriptFile::finishAtCrash(const char* reportLine)
{
    if (file_ == nullptr || failed_ || !owner_) {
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
    for (const char* c = reportLine; *c != '\0' && at + 16 < sizeof line; ++c) {
        put(jsonEscaped(static_cast<unsigned char>(*c), escaped));
    }
    put("\"}\n");
    bool written = std::fwrite(line, 1, at, file_) == at && std::fflush(file_) == 0;
    // Closed first: Windows renames no open file.
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    std::string unused;
    if (written && fileCalls().replace(temporary_, target_, unused)) {
        owner_ = false;
    }
}

bool TranscriptFile::finish(std::string& error)
{
    close();
    if (!owner_ || temporary_.empty()) {
        error = "the file was not made here";
        return false;
    }
    std::string reason;
    if (!failed_) {
        PendingFileGuard guard;
        if (fileCalls().replace(temporary_, target_, reason)) {
            forgetPendingFile(temporary_);
        } else {
            failed_ = true;
            failure_ = "cannot put the file in place: " + reason;
        }
    }
    if (failed_) {
        removeTemporary(temporary_);
        temporary_.clear();
        error = failure_;
        return false;
    }
    temporary_.clear();
    return true;
}

} // namespace talvenor
