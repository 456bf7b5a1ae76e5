/*
 * Writes a child's checks and runs as JSON lines to the transcript file its channel names, and
 * wraps the host's services in a recorder. Until open() succeeds, no line is written and the host
 * is handed back unwrapped; failures are reported through the channel.
 */
#include "host/validate/child_transcript.h"

namespace talvenor {

void ChildTranscript::open()
{
    // An empty path means no transcript is wanted, which is no failure.
    if (channel_.transcriptPath[0] == '\0' || open_) {
        return;
    }
    std::string error;
    if (!file_.appendTo(channel_.transcriptPath, error)) {
        reportFailure(error);
        return;
    }
    open_ = true;
}

HostServices& ChildTranscript::services(HostServices& host)
{
    if (!open_) {
        return host;
    }
    // Built once: later calls get the same recorder, around the first call's host.
    if (recorder_ == nullptr) {
        recorder_ = std::make_unique<RecordingHost>(host, *this);
        recorder_->setTextReadWatch(this);
    }
    return *recorder_;
}

void ChildTranscript::checkBegins(CheckId check)
{
    if (open_) {
        writeLine(JsonLine().text("check", checkInfo(check).name, longestHostText).finished());
    }
}

void ChildTranscript::runBegins(CheckId check, int run, const char* world)
{
    if (open_) {
        writeLine(JsonLine()
                      .text("entry", "execute", longestHostText)
                      .text("check", checkInfo(check).name, longestHostText)
                      .integer("run", run)
                      .text("world", world, longestHostText)
                      .finished());
    }
}

void ChildTranscript::readingText(const char* service)
{
    setField(channel_.lastService, service);
    setField(channel_.scanningService, service);
    // Set after the names, so the flag is raised with its service already stored; textRead()
    // lowers only the flag.
    channel_.scanningText = 1;
}

void ChildTranscript::textRead()
{
    channel_.scanningText = 0;
}

void ChildTranscript::reportFailure(const std::string& reason)
{
    // The first reason stays; later ones are dropped.
    if (channel_.transcriptProblem[0] == '\0') {
        setField(channel_.transcriptProblem, reason.c_str());
    }
}

void ChildTranscript::writeLine(const std::string& line)
{
    file_.writeLine(line);
    if (file_.failed()) {
        reportFailure(file_.failure());
    }
}

} // namespace talvenor
