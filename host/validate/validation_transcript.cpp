/*
 * Keeps the parent's side of a transcript file that parent and child processes add to in turn.
 * After open has created and closed the temporary file, prepare gives its name to the next child,
 * childEnded reopens it just to add a line, and finish puts it in place or discards it. An empty
 * path_ means no transcript was asked for, and failed_, once set, stays set and stops further
 * writing.
 */
#include "host/validate/validation_transcript.h"
#include "host/terminal/host_message.h"

#include <filesystem>
#include <iostream>

namespace talvenor {

bool ValidationTranscript::open(const std::string& path)
{
    if (path.empty()) {
        return true;
    }
    // The children run in the validation's own folder: they are given an
    // absolute name.
    std::error_code code;
    std::string absolute = std::filesystem::absolute(path, code).string();
    std::string error;
    // The channel's field must also hold the ending zero: in a field of 256 bytes, a name of 255
    // characters would fit and one of 256 would not.
    if (code) {
        error = code.message();
    } else if (file_.create(absolute, error) && file_.temporaryPath().size() >= sizeof(ChildChannel::transcriptPath)) {
        error = "its folder's name is too long for the validator's child processes";
    }
    if (!error.empty()) {
        hostMessage(std::cerr) << "cannot open the transcript file " << quoted(path) << ": " << error << '\n';
        return false;
    }
    file_.close();
    path_ = path;
    return true;
}

void ValidationTranscript::prepare(ChildChannel& channel) const
{
    setField(channel.transcriptPath, path_.empty() || failed_ ? "" : file_.temporaryPath().c_str());
    // Cleared so that an earlier child's problem is not taken for the next one's.
    channel.transcriptProblem[0] = '\0';
}

void ValidationTranscript::childEnded(const ChildChannel& channel, const std::string& abnormalEnd)
{
    if (path_.empty() || failed_) {
        return;
    }
    if (channel.transcriptProblem[0] != '\0') {
        fail(channel.transcriptProblem);
        return;
    }
    if (!abnormalEnd.empty()) {
        file_.reopen();
        file_.writeLine(JsonLine().text("ended", abnormalEnd.c_str(), longestHostText).finished());
        file_.close();
        if (file_.failed()) {
            fail(file_.failure());
        }
    }
}

bool ValidationTranscript::finish()
{
    if (path_.empty()) {
        return true;
    }
    std::string error;
    if (failed_) {
        file_.discard();
    } else if (!file_.finish(error)) {
        fail(error);
    }
    return !failed_;
}

void ValidationTranscript::fail(const std::string& reason)
{
    failed_ = true;
    hostMessage(std::cerr) << "cannot write the transcript file " << quoted(path_) << ": " << reason
                           << "; it is not put in place\n"
                           << std::flush;
}

} // namespace talvenor
