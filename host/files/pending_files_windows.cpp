#include <windows.h>

#include "host/files/pending_files.h"
#include "host/files/pending_files_platform.h"

namespace talvenor {

namespace {

// The handler runs on a thread of its own, while the program goes on: this
// lock keeps it out of the steps a PendingFileGuard spans.
SRWLOCK pendingLock = SRWLOCK_INIT;

// Removes the files, then lets the system's handler end the process as it
// would have. The lock stays taken, so that the program makes no new
// temporary file and renames none meanwhile.
BOOL WINAPI onConsoleEvent(DWORD)
{
    AcquireSRWLockExclusive(&pendingLock);
    removePendingFiles();
    return FALSE;
}

} // namespace

namespace platform_pending {

// The temporary files are opened with FILE_SHARE_DELETE, so one still open
// is marked here and goes when its handle is closed, at the latest when the
// process ends.
void removeFile(const char* path)
{
    DeleteFileA(path);
}

} // namespace platform_pending

void installPendingFileCleanup()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

PendingFileGuard::PendingFileGuard()
{
    AcquireSRWLockExclusive(&pendingLock);
}

PendingFileGuard::~PendingFileGuard()
{
    ReleaseSRWLockExclusive(&pendingLock);
}

} // namespace talvenor
