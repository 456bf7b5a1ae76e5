// Running one group of checks in a child process of its own, so that a
// plug-in that crashes or hangs ends only that child. Natively the child is a
// fork of the validator in a process group of its own; on Windows it is the
// program itself started again (validationChildChannel), in a job object
// that ends it with the validator. On both the parent watches the child's
// progress and ends it when a step overruns the bound: the bound is never
// the child's own to keep. Parent and child share a ChildChannel; the
// child's standard output and error go to a ChildOutput, never to the
// validator's report.
#ifndef TALVENOR_HOST_VALIDATE_CHILD_PROCESS_H
#define TALVENOR_HOST_VALIDATE_CHILD_PROCESS_H

#include <cstdint>
#include <string>

#include "host/validate/child_channel.h"

namespace talvenor {

// On Windows: the name of the channel this process was started to serve, as
// a validator's child, or empty when it was started otherwise (always
// natively). The parent gives the name through a named object of the
// child's own process id, never on the command line or in the environment:
// the child's command line is the program's alone, so that the plug-in sees
// nothing there that a session would not show.
std::string validationChildChannel();

// A channel in memory that a child process can reach, zero-filled.
struct SharedChannel {
    ChildChannel* channel = nullptr;
    void* handle = nullptr; // Windows: the file mapping
    std::string name;       // Windows: the mapping's name, passed to the child
};
bool createSharedChannel(SharedChannel& shared, std::string& error);
void releaseSharedChannel(SharedChannel& shared);

// The file a group's child processes write their standard output and error
// to, in turn: it has no name (removed as soon as it is made, or deleted
// when closed), so that nothing of it is left behind whatever happens.
struct ChildOutput {
    int fd = -1;            // natively
    void* handle = nullptr; // Windows
};
bool createChildOutput(ChildOutput& output, std::string& error);
void releaseChildOutput(ChildOutput& output);
// A group's channel and the output file of its child processes, made
// together and released together when the owner goes, on every way out.
class GroupChannel {
public:
    GroupChannel() = default;
    ~GroupChannel();
    GroupChannel(const GroupChannel&) = delete;
    GroupChannel& operator=(const GroupChannel&) = delete;

    // Makes both; false, with the reason, when either cannot be made.
    bool create(std::string& error);

    ChildChannel& channel() { return *shared_.channel; }
    SharedChannel& shared() { return shared_; }
    ChildOutput& output() { return output_; }

private:
    SharedChannel shared_;
    ChildOutput output_;
};

// Its size in bytes now (in the parent, after a child ended).
int64_t childOutputSize(const ChildOutput& output);
// Its bytes from `from` to `to`.
std::string readChildOutput(const ChildOutput& output, int64_t from, int64_t to);
// In a child: the size of the file its standard output goes to; -1 when the
// system cannot say.
int64_t childOutputPosition();

// How a child ended.
struct ChildOutcome {
    bool started = false;
    bool exited = false; // ended by itself, with exitCode
    int exitCode = 0;
    int signal = 0;             // natively: ended by this signal
    uint32_t exceptionCode = 0; // on Windows: ended by this exception
    bool timedOut = false;      // a step overran the bound
    bool interrupted = false;   // ended because the validator was interrupted
    std::string error;          // why it could not be started
};

// What the child runs: one group of checks, as the channel says.
typedef void (*ChildBody)(ChildChannel& channel);

// Runs `body` in a child process, its standard output and error going to
// `output`, and waits for it to end.
ChildOutcome runChild(SharedChannel& shared, ChildOutput& output, ChildBody body);

// Makes SIGINT, SIGTERM and SIGHUP (on Windows the console's control events)
// end the running child process and mark the validation interrupted, so that
// it stops and cleans up instead of dying with its children and folder left.
void installInterruptHandlers();
// The interruption's name ("SIGINT", "Ctrl+C"), or null when there was none.
const char* interruption();
// After the validator has cleaned up: ends the process as the interruption
// would have (natively by the same signal).
[[noreturn]] void endInterrupted();

// "killed by signal 11 (SIGSEGV)", "ended by exception 0xC0000005", ...
std::string describeOutcome(const ChildOutcome& outcome);

// In the child: called when a step or run begins (or a call that the bound
// covers on its own); records the progress, which restarts the bound.
void stepStarted(ChildChannel& channel);

// In the child: the plug-in called abort(), which ends the process (on
// Windows with a plain exit code): noted for the report of its end.
void noteAbortCalled();

// In the child, after a call into the plug-in: the fault signal whose
// handler the plug-in replaced ("SIGSEGV"), the validator's put back; null
// when none was. On Windows the validator's vectored handler is put first
// in line again (before any the plug-in added as it was loaded, which no
// call can list) and the answer is always null: the calls that install a
// handler are seen as they are made (noteExceptionHandlerInstalled).
const char* restoreFaultHandlers();

// In the child on Windows: the plug-in called `call`
// ("AddVectoredExceptionHandler", "SetUnhandledExceptionFilter",
// "signal(SIGSEGV)") to install an exception handler of its own. Noted in
// the channel at once, so that a fault that ends the process next still
// leaves it to be reported.
void noteExceptionHandlerInstalled(const char* call);

// The child's side on Windows: maps the channel named `name`, runs `body`
// and ends the process. Returns only when the channel cannot be opened.
int runChildProcess(const char* name, ChildBody body);

} // namespace talvenor

#endif
