#include <signal.h>
#include <unistd.h>

#include "host/files/pending_files.h"
#include "host/files/pending_files_platform.h"

namespace talvenor {

namespace {

const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
    for (int signal : endingSignals) {
        sigaddset(&set, signal);
    }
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
    for (int signal : endingSignals) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = onEndingSignal;
        action.sa_flags = static_cast<int>(SA_RESETHAND); // 0x80000000 on Linux
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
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
