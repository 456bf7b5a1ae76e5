#include "host/validate/console_output.h"

#include <pthread.h>
#include <unistd.h>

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
    pthread_once(&forkHandlersOnce, installForkHandlers);
    pthread_mutex_lock(&forkLock);
}

ForkPause::~ForkPause()
{
    pthread_mutex_unlock(&forkLock);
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
    while (done < text.size()) {
        ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written <= 0) {
            return;
        }
        done += static_cast<size_t>(written);
    }
}

} // namespace talvenor
