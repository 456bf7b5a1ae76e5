/*
 * Keeps a helper thread and the thread that forks out of each other's way. ForkPause and the fork
 * handlers share one process-wide lock, so a fork waits until the helper has finished its work,
 * and a ForkPause waits until a fork is over. ThreadStartSignals changes the calling thread's
 * signal mask, which a new thread inherits, and puts it back when it goes out of scope.
 */
#include "host/validate/console_output.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "host/loader/crash_causes.h"

namespace talvenor {

namespace {

pthread_mutex_t forkLock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t forkHandlersOnce = PTHREAD_ONCE_INIT;

// A fork waits for the lock, and both processes give it back.
void lockForFork()
{
    pthread_mutex_lock(&forkLock);
}

void unlockAfterFork()
{
    pthread_mutex_unlock(&forkLock);
}

void installForkHandlers()
{
    pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
}

} // namespace

ForkPause::ForkPause()
{
    // Registered once: with the handlers installed twice, a fork would lock this non-recursive
    // mutex twice and hang.
    pthread_once(&forkHandlersOnce, installForkHandlers);
    pthread_mutex_lock(&forkLock);
}

ForkPause::~ForkPause()
{
    pthread_mutex_unlock(&forkLock);
}

static_assert(sizeof(sigset_t) <= 256, "a signal mask fits ThreadStartSignals");

ThreadStartSignals::ThreadStartSignals()
{
    sigset_t all;
    sigfillset(&all);
    for (size_t i = 0; i < fatalSignalCount; ++i) {
        if ((fatalSignals[i].uses & causeFault) != 0) {
            sigdelset(&all, static_cast<int>(fatalSignals[i].code));
        }
    }
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::memcpy(previous_, &previous, sizeof previous);
}

ThreadStartSignals::~ThreadStartSignals()
{
    sigset_t previous;
    std::memcpy(&previous, previous_, sizeof previous);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool standardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

// Straight to the file descriptor: a child forked while this thread held
// a stream's lock would never get it.
void writeStandardOutput(const std::string& text)
{
    size_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again from where it stopped.
    while (done < text.size()) {
        ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<size_t>(written);
    }
}

} // namespace talvenor
