#include <signal.h>
#include <unistd.h>

#include "host/files/pending_files.h"
#include "host/files/pending_files_platform.h"

namespace talvenor {

namespace {

// Every signal whose default action ends the program, but the crash
// signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP), which the
// crash report takes, SIGKILL and SIGSTOP, which no handler sees, and
// SIGXFSZ, which the host ignores; and the real-time signals, below.
const int endingSignals[] = {
    SIGINT,
    SIGTERM,
    SIGHUP,
    SIGQUIT,
    SIGPIPE,
    SIGALRM,
    SIGUSR1,
    SIGUSR2,
    SIGXCPU,
    SIGVTALRM,
    SIGPROF,
    SIGIO,
    SIGPWR,
    SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};

// Calls `each` for every ending signal, the real-time ones included.
template <class Each> void forEachEndingSignal(Each each)
{
    for (int signal : endingSignals) {
        each(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        each(signal);
    }
}

// Runs once per signal (SA_RESETHAND): the signal raised again is held
// until the handler returns, and then ends the program with the default
// action, the status it would have had.
void onEndingSignal(int signal)
{
    removePendingFiles();
    raise(signal);
}

sigset_t endingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    forEachEndingSignal([&set](int signal) { sigaddset(&set, signal); });
    return set;
}

sigset_t heldBefore;
int holdDepth = 0;

} // namespace

namespace platform_pending {

void removeFile(const char* path)
{
    unlink(path);
}

} // namespace platform_pending

void installPendingFileCleanup()
{
    forEachEndingSignal([](int signal) {
        struct sigaction old;
        // One ignored at start (nohup), or taken by another handler (the C
        // library's own real-time signals, a sanitizer's), stays so.
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0) {
            return;
        }
        struct sigaction action = {};
        action.sa_handler = onEndingSignal;
        action.sa_flags = static_cast<int>(SA_RESETHAND); // 0x80000000 on Linux
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    });
}

PendingFileGuard::PendingFileGuard()
{
    if (holdDepth++ == 0) {
        sigset_t set = endingSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &heldBefore);
    }
}

PendingFileGuard::~PendingFileGuard()
{
    if (--holdDepth == 0) {
        pthread_sigmask(SIG_SETMASK, &heldBefore, nullptr);
    }
}

} // namespace talvenor
