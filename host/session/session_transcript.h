// The transcript of a session (--transcript FILE): every host call the
// plug-in makes, recorded by a RecordingHost around the session's services,
// and a line before each entry point the host calls on the plug-in
// ({"entry":"execute","run":1}), written as TranscriptFile writes. A failed
// write is reported once, when it happens; the session goes on without it.
// When the plug-in crashes, the crash report (crash_report.h) ends the
// transcript with {"ended": the report's line} and puts it in place.
#ifndef TALVENOR_HOST_SESSION_SESSION_TRANSCRIPT_H
#define TALVENOR_HOST_SESSION_SESSION_TRANSCRIPT_H

#include <memory>
#include <ostream>
#include <string>

#include "host/loader/crash_report.h"
#include "host/loader/tool_abi.h"
#include "host/transcript/recording_host.h"
#include "host/transcript/transcript_file.h"

namespace talvenor {

class SessionTranscript final : public TranscriptSink {
public:
    // Problems are reported on `problems`.
    explicit SessionTranscript(std::ostream& problems) : problems_(problems) { }
    ~SessionTranscript();
    SessionTranscript(const SessionTranscript&) = delete;
    SessionTranscript& operator=(const SessionTranscript&) = delete;

    // Opens the file for `path` (empty: no transcript). False, reported,
    // when it cannot be.
    bool open(const std::string& path);

    // The services to install: the recorder around `session`, or `session`
    // itself without a transcript.
    HostServices& services(HostServices& session);

    // Notes that the host calls the plug-in's entry point `name` next; `run`
    // counts the runs of execute (0: none given).
    void entry(const char* name, int run = 0);

    void writeLine(const std::string& line) override;

    // Puts the file in place. False when the transcript was not written
    // (reported).
    bool finish();

private:
    void reportFailure(const std::string& reason, const char* consequence);

    std::ostream& problems_;
    std::string path_;
    TranscriptFile file_;
    std::unique_ptr<RecordingHost> recorder_;
    bool reported_ = false;
};

// One call of the session into the plug-in: writes the entry point's line
// to the transcript, then marks the call for the crash report for as long
// as it lives. `run` counts the runs of execute (0: none given).
class SessionCall {
public:
    SessionCall(SessionTranscript& transcript, EntryPoint point, int run = 0)
        : call_(entered(transcript, point, run), run)
    {
    }

private:
    static EntryPoint entered(SessionTranscript& transcript, EntryPoint point, int run)
    {
        transcript.entry(entryPointNames(point).name, run);
        return point;
    }

    PluginCall call_;
};

} // namespace talvenor

#endif
