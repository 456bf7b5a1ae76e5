// The transcript of a validation (--transcript FILE), on the parent's side:
// the parent makes the temporary file beside FILE and names it to each child
// (child_transcript.h adds the host calls), adds a line with the failure's
// words for each child that ended abnormally, and puts the file in place
// once the verdicts are printed. A failed write anywhere is reported once on
// standard error; FILE is then left as it was.
#ifndef TALVENOR_HOST_VALIDATE_VALIDATION_TRANSCRIPT_H
#define TALVENOR_HOST_VALIDATE_VALIDATION_TRANSCRIPT_H

#include <string>

#include "host/transcript/transcript_file.h"
#include "host/validate/child_channel.h"

namespace talvenor {

class ValidationTranscript {
public:
    // Makes the file for `path` (empty: no transcript). False, reported, when
    // it cannot be made.
    bool open(const std::string& path);

    // Names the file in the channel for a group's next child (none once a
    // write failed).
    void prepare(ChildChannel& channel) const;

    // After a child ended: takes in its write failure, or adds the line
    // {"ended": abnormalEnd} when it ended abnormally (abnormalEnd not empty).
    void childEnded(const ChildChannel& channel, const std::string& abnormalEnd);

    // Puts the file in place; false when the transcript was not written
    // (reported).
    bool finish();

private:
    void fail(const std::string& reason);

    TranscriptFile file_;
    std::string path_;
    bool failed_ = false;
};

} // namespace talvenor

#endif
