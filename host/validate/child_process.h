// Running one group of checks in a child process of its own, so that a
// plug-in that crashes or hangs ends only that child. Natively the child is a
// fork of the validator, killed by its own alarm when a step overruns; on
// Windows it is the program itself started again with a hidden option,
// watched by the parent, which ends it when its progress stops for longer
// than the bound. Parent and child share a ChildChannel.
#ifndef TALVENOR_HOST_VALIDATE_CHILD_PROCESS_H
#define TALVENOR_HOST_VALIDATE_CHILD_PROCESS_H

#include <cstdint>
#include <string>

#include "host/validate/child_channel.h"

namespace talvenor {

// The hidden option that starts a child on Windows: --validate-child NAME.
extern const char* const validateChildOption;

// A channel in memory that a child process can reach, zero-filled.
struct SharedChannel {
    ChildChannel* channel = nullptr;
    void* handle = nullptr; // Windows: the file mapping
    std::string name;       // Windows: the mapping's name, passed to the child
};
bool createSharedChannel(SharedChannel& shared, std::string& error);
void releaseSharedChannel(SharedChannel& shared);

// How a child ended.
struct ChildOutcome {
    bool started = false;
    bool exited = false; // ended by itself, with exitCode
    int exitCode = 0;
    int signal = 0;             // natively: ended by this signal
    uint32_t exceptionCode = 0; // on Windows: ended by this exception
    bool timedOut = false;      // a step overran the bound
    std::string error;          // why it could not be started
};

// A hang is reported at most this long after its run's bound has passed
// (natively the alarm's whole seconds; on Windows the parent's polling).
constexpr double hangReportSlackSeconds = 1.0;

// What the child runs: one group of checks, as the channel says.
typedef void (*ChildBody)(ChildChannel& channel);

// Runs `body` in a child process and waits for it to end.
ChildOutcome runChild(SharedChannel& shared, ChildBody body);

// "killed by signal 11 (SIGSEGV)", "ended by exception 0xC0000005", ...
std::string describeOutcome(const ChildOutcome& outcome);

// In the child: called when a step or run begins; records the progress and
// (natively) restarts the alarm for the bound.
void stepStarted(ChildChannel& channel);

// The child's side on Windows: maps the channel named `name`, runs `body`
// and ends the process. Returns only when the channel cannot be opened.
int runChildProcess(const char* name, ChildBody body);

} // namespace talvenor

#endif
