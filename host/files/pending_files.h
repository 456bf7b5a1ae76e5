// The temporary files the host is writing, removed when the program is ended
// by a signal whose default action ends it (SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// SIGQUIT, SIGALRM, SIGUSR1, ... and the real-time signals; the crash
// signals are the crash report's) or, on Windows, by a console control
// event (Ctrl-C, Ctrl-Break, the console closed, log-off, shut-down), so that
// an interrupted save leaves nothing behind. The program then ends as it
// would have without the handler: killed by the same signal, or by the
// system's own handler of the event.
//
// TemporaryFile (file_system.h) notes each temporary file while it exists;
// nothing else needs to.
#ifndef TALVENOR_HOST_FILES_PENDING_FILES_H
#define TALVENOR_HOST_FILES_PENDING_FILES_H

#include <string>

namespace talvenor {

// Installs the handlers; a signal that was ignored when the program started
// (nohup) stays ignored. Called once, by the stand-in host's session.
void installPendingFileCleanup();

// Held while a temporary file is created and noted, or renamed or removed
// and forgotten, so that an ending never falls between the two steps: on
// POSIX the three signals wait, on Windows the handler's thread does.
class PendingFileGuard {
public:
    PendingFileGuard();
    ~PendingFileGuard();
    PendingFileGuard(const PendingFileGuard&) = delete;
    PendingFileGuard& operator=(const PendingFileGuard&) = delete;
};

// Notes `path` as a temporary file to remove at an ending; false (the file is
// then not removed at an ending) when the path is too long or no room is left.
bool notePendingFile(const std::string& path);

// Forgets a file noted before.
void forgetPendingFile(const std::string& path);

// Removes every noted file, as the handlers do; only calls that are safe in
// a signal handler. Natively the files go at once; on Windows a file still
// open is removed when it is closed.
void removePendingFiles();

} // namespace talvenor

#endif
