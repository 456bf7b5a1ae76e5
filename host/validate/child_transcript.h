// The transcript of a validation (--transcript FILE), as a child process
// writes it: the parent makes the temporary file and names it in the
// channel; each child adds the host calls the plug-in makes through a
// RecordingHost around the hostile host, a line when a check begins
// ({"check":"runs.guard-pages"}) and one before each run's execute
// ({"entry":"execute","check":...,"run":17,"world":...}). Every line is
// flushed as it is written, so a child's crash loses none; the parent adds a
// line for the child's abnormal end and puts the file in place at the end.
#ifndef TALVENOR_HOST_VALIDATE_CHILD_TRANSCRIPT_H
#define TALVENOR_HOST_VALIDATE_CHILD_TRANSCRIPT_H

#include <memory>
#include <string>

#include "host/transcript/recording_host.h"
#include "host/transcript/transcript_file.h"
#include "host/validate/child_channel.h"

namespace talvenor {

class ChildTranscript final : public TranscriptSink, public TextReadWatch {
public:
    explicit ChildTranscript(ChildChannel& channel) : channel_(channel) { }

    // Opens the file the channel names, if it names one; a file that
    // cannot be opened is reported in the channel. Called before the
    // child's writes are confined to the validation's folder.
    void open();

    // The services to install: a recorder around `host` when the file is
    // open, otherwise `host` itself.
    HostServices& services(HostServices& host);

    void checkBegins(CheckId check);
    void runBegins(CheckId check, int run, const char* world);

    // A text the recorder reads is scanned as the host's own scan is: a
    // fault in it is a text running into memory that is not there.
    void readingText(const char* service) override;
    void textRead() override;

    void writeLine(const std::string& line) override;

private:
    void reportFailure(const std::string& reason);

    ChildChannel& channel_;
    TranscriptFile file_;
    std::unique_ptr<RecordingHost> recorder_;
    bool open_ = false;
};

} // namespace talvenor

#endif
