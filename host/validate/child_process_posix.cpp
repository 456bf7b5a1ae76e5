// The child processes natively: a fork of the validator, ended by its own
// alarm when a step overruns the bound.
#include "host/validate/child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include "host/system_error.h"
#include "host/validate/child_process_platform.h"

namespace talvenor {

namespace {

void onFault(int, siginfo_t* info, void* context)
{
    FaultAccess access = FaultAccess::Unknown;
#if defined(__x86_64__) || defined(__i386__)
    // Bit 1 of the page-fault error code: the access was a write.
    const ucontext_t* state = static_cast<const ucontext_t*>(context);
    access = (state->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? FaultAccess::Write : FaultAccess::Read;
#else
    (void)context;
#endif
    recordFault(reinterpret_cast<uintptr_t>(info->si_addr), access);
    // The handler was reset: returning runs the faulting access again, which
    // now ends the process with the signal.
}

void installFaultHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onFault;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    // A plain alarm ends the child: that is the hang bound.
    signal(SIGALRM, SIG_DFL);
}

} // namespace

bool createSharedChannel(SharedChannel& shared, std::string& error)
{
    void* memory = mmap(nullptr, sizeof(ChildChannel), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        error = "cannot map shared memory: " + systemErrorText(errno);
        return false;
    }
    shared.channel = static_cast<ChildChannel*>(memory);
    return true;
}

void releaseSharedChannel(SharedChannel& shared)
{
    if (shared.channel != nullptr) {
        munmap(shared.channel, sizeof(ChildChannel));
    }
    shared = SharedChannel {};
}

ChildOutcome runChild(SharedChannel& shared, ChildBody body)
{
    ChildOutcome outcome;
    std::cout << std::flush;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        outcome.error = "cannot start a child process: " + systemErrorText(errno);
        return outcome;
    }
    if (child == 0) {
        setFaultChannel(shared.channel);
        installFaultHandlers();
        alarm(static_cast<unsigned>(shared.channel->timeoutSeconds) + startAllowanceSeconds);
        body(*shared.channel);
        std::fflush(nullptr);
        // No exit handlers: the plug-in's kept texts are no leak to report,
        // and nothing of the parent's may run twice.
        _exit(0);
    }
    outcome.started = true;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.error = "cannot wait for the child process: " + systemErrorText(errno);
            outcome.started = false;
            return outcome;
        }
    }
    if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.timedOut = outcome.signal == SIGALRM;
    } else {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    }
    return outcome;
}

// How the child was ended by the system, or empty when it exited.
std::string describeEnding(const ChildOutcome& outcome)
{
    if (outcome.signal == 0) {
        return std::string();
    }
    const char* name = outcome.signal == SIGSEGV   ? "SIGSEGV"
                       : outcome.signal == SIGBUS  ? "SIGBUS"
                       : outcome.signal == SIGABRT ? "SIGABRT"
                       : outcome.signal == SIGFPE  ? "SIGFPE"
                       : outcome.signal == SIGILL  ? "SIGILL"
                       : outcome.signal == SIGKILL ? "SIGKILL"
                                                   : "signal";
    char text[96];
    std::snprintf(text, sizeof text, "was killed by signal %d (%s)", outcome.signal, name);
    return text;
}

void stepStarted(ChildChannel& channel)
{
    channel.progress = channel.progress + 1;
    alarm(static_cast<unsigned>(channel.timeoutSeconds));
}

int runChildProcess(const char*, ChildBody)
{
    std::cerr << "Talvenor: " << validateChildOption << " is used on Windows only\n";
    return 2;
}

} // namespace talvenor
