/*
 * Records a session's host calls and entry points as lines in a file, or hands back the plain
 * services when there is no transcript. A successful open turns recording on, so it must come
 * before services; finish ends it. One shared pointer names the file a crash finishes, so the
 * transcript opened last is the one covered.
 */
#include "host/session/session_transcript.h"

#include "host/loader/crash_report.h"
#include "host/terminal/host_message.h"

namespace talvenor {

namespace {

// The transcript a crash of the plug-in puts in place, with the report.
TranscriptFile* crashTranscript = nullptr;

void finishAtCrash(const char* reportLine)
{
    if (crashTranscript != nullptr) {
        crashTranscript->finishAtCrash(reportLine);
    }
}

} // namespace

SessionTranscript::~SessionTranscript()
{
    // Unhooks only its own file, so the finisher never reaches a destroyed one and a transcript
    // opened later stays registered.
    if (crashTranscript == &file_) {
        crashTranscript = nullptr;
        setCrashFinisher(nullptr);
    }
}

bool SessionTranscript::open(const std::string& path)
{
    if (path.empty()) {
        return true;
    }
    std::string error;
    if (!file_.create(path, error)) {
        hostMessage(problems_) << "cannot open the transcript file " << quoted(path) << ": " << error << '\n'
                               << std::flush;
        return false;
    }
    // Set only once the file is created, since an empty path_ tells the other methods there is no
    // transcript.
    path_ = path;
    crashTranscript = &file_;
    setCrashFinisher(finishAtCrash);
    return true;
}

HostServices& SessionTranscript::services(HostServices& session)
{
    if (path_.empty()) {
        return session;
    }
    // Built once around the first session given; later calls return the same recorder whatever
    // session they pass.
    if (recorder_ == nullptr) {
        recorder_ = std::make_unique<RecordingHost>(session, *this);
    }
    return *recorder_;
}

void SessionTranscript::entry(const char* name, int run)
{
    if (path_.empty()) {
        return;
    }
    JsonLine line;
    line.text("entry", name, longestHostText);
    if (run > 0) {
        line.integer("run", run);
    }
    writeLine(line.finished());
}

void SessionTranscript::reportFailure(const std::string& reason, const char* consequence)
{
    reported_ = true;
    hostMessage(problems_) << "cannot write the transcript file " << quoted(path_) << ": " << reason << "; "
                           << consequence << '\n'
                           << std::flush;
}

void SessionTranscript::writeLine(const std::string& line)
{
    file_.writeLine(line);
    if (file_.failed() && !reported_) {
        reportFailure(file_.failure(), "the session goes on without it, and it is not put in place");
    }
}

bool SessionTranscript::finish()
{
    if (path_.empty()) {
        return true;
    }
    // Unhooked before the file is finished, so that a crash from here on does not finish it a
    // second time.
    if (crashTranscript == &file_) {
        crashTranscript = nullptr;
        setCrashFinisher(nullptr);
    }
    std::string error;
    if (file_.finish(error)) {
        return true;
    }
    if (!reported_) {
        reportFailure(error, "it is not put in place");
    }
    return false;
}

} // namespace talvenor
